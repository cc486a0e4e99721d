#!/bin/sh
# Takes docs/screenshots/preview.png: the preview frame on a virtual display, playing a
# generated clip through an overlay-text filter, with a start and an end mark set.
#
#   scripts/screenshot-preview.sh [BUILD_DIR]     (default: build)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
output="$root/docs/screenshots/preview.png"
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

HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config" \
  XDG_RUNTIME_DIR="$work/home" LC_ALL=C.UTF-8 LANGUAGE= \
  xvfb-run -a -s "-screen 0 1280x800x24" \
  "$build/tests/ui/zembra_preview_screenshot" "$output" "$work/clip.mp4" "$font"
echo "Wrote $output"
