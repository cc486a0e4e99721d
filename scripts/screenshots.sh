#!/usr/bin/env bash
# Writes the windows' pictures into docs/screenshots/: runs every user-interface test named
# "Screenshots" with ZEMBRA_SCREENSHOT_DIR pointing there. They draw offscreen, so no display is
# needed; the Chinese captions need a CJK font (fonts-wqy-zenhei, scripts/install-deps.sh).
# Usage: scripts/screenshots.sh [BUILD_DIR]   (default: build)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
out="$root/docs/screenshots"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target ui_tests -j"$(nproc)"
mkdir -p "$out"
ZEMBRA_SCREENSHOT_DIR="$out" "$build/tests/ui/ui_tests" --gtest_filter='*.Screenshots'
ls -1 "$out"
# The preview frame plays a clip, which wants a real (virtual) display.
"$root/scripts/screenshot-preview.sh" "$build"
