#!/bin/sh
# Takes docs/screenshots/preview.png: the preview frame on a virtual display, playing a
# generated clip through an overlay-text filter, with a start and an end mark set.
#
#   scripts/screenshot-preview.sh [BUILD_DIR [LANGUAGE]]   (default: build zh)
#
# LANGUAGE zh takes it in the program's own texts as preview.png; en takes it on an English
# desktop (its locale names English, as a user's would) as preview-en.png.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
language=${2:-zh}
case "$language" in
  zh) suffix= ;;
  en) suffix=-en ;;
  *) echo "unknown language: $language (zh or en)" >&2; exit 2 ;;
esac
output="$root/docs/screenshots/preview$suffix.png"
font=/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target zembra_preview_screenshot -j2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$(dirname "$output")"
chmod 700 "$work/home"
ffmpeg -nostdin -y -hide_banner -loglevel error \
  -f lavfi -i "testsrc2=size=640x360:rate=25:duration=20" \
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=20" \
  -pix_fmt yuv420p -g 25 -sc_threshold 0 -c:v libx264 -preset veryfast -c:a aac \
  "$work/clip.mp4"

# A locale naming no language keeps the program's own texts; LC_MESSAGES names the English one.
if [ "$language" = en ]; then
  set -- env -u LC_ALL LANG=C.UTF-8 LC_MESSAGES=en_US.UTF-8 LANGUAGE=
else
  set -- env LC_ALL=C.UTF-8 LANGUAGE=
fi
HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config" \
  XDG_RUNTIME_DIR="$work/home" "$@" \
  xvfb-run -a -s "-screen 0 1280x800x24" \
  "$build/tests/ui/zembra_preview_screenshot" "$output" "$work/clip.mp4" "$font"
echo "Wrote $output"
