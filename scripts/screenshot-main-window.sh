#!/bin/sh
# Takes docs/screenshots/main-window.png: the main window on a virtual display, over a data
# folder of its own with a finished, an interrupted, a paused and a running conversion.
#
#   scripts/screenshot-main-window.sh [BUILD_DIR [LANGUAGE]]   (default: build zh)
#
# LANGUAGE zh takes it in the program's own texts as main-window.png; en takes it on an English
# desktop (its locale names English, as a user's would) as main-window-en.png.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
language=${2:-zh}
case "$language" in
  zh) suffix= ;;
  en) suffix=-en ;;
  *) echo "unknown language: $language (zh or en)" >&2; exit 2 ;;
esac
output="$root/docs/screenshots/main-window$suffix.png"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target zembra_main_window_screenshot -j2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/media" "$(dirname "$output")"
chmod 700 "$work/home"

make_clip() {
  ffmpeg -nostdin -y -hide_banner -loglevel error \
    -f lavfi -i "testsrc=size=$2:rate=25:duration=$3" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$3" \
    -pix_fmt yuv420p -g 25 "$work/media/$1"
}
make_clip short.mp4 320x240 2
make_clip clean.ts 640x360 60
# A run of junk in the middle of the long source: the demuxer's complaints fill the log.
# shellcheck disable=SC2046
printf "$(printf '\\%03o' $(seq 0 255))" >"$work/bytes"
size=$(stat -c %s "$work/media/clean.ts")
half=$((size / 2 / 188 * 188))
{
  head -c "$half" "$work/media/clean.ts"
  for _ in $(seq 40); do cat "$work/bytes"; done
  tail -c +"$((half + 1))" "$work/media/clean.ts"
} >"$work/media/long.ts"
rm "$work/media/clean.ts"

# The program's own texts, in a home and data folder of its own; nothing of the user's is read.
# A locale naming no language keeps the program's own texts; LC_MESSAGES names the English one.
if [ "$language" = en ]; then
  set -- env -u LC_ALL LANG=C.UTF-8 LC_MESSAGES=en_US.UTF-8 LANGUAGE=
else
  set -- env LC_ALL=C.UTF-8 LANGUAGE=
fi
HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config" \
  XDG_RUNTIME_DIR="$work/home" "$@" \
  xvfb-run -a -s "-screen 0 1280x800x24" \
  "$build/tests/ui/zembra_main_window_screenshot" "$output" "$work/media"
echo "Wrote $output"
