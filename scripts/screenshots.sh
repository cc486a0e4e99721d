#!/usr/bin/env bash
# Writes the windows' pictures into docs/screenshots/, once in the program's own (Chinese) texts
# as NAME.png and once over the English translation as NAME-en.png:
#  - the dialogs, the wizard's pages, the profile editor and the filter dialogs: the
#    user-interface tests named "Screenshots", drawn offscreen, with ZEMBRA_SCREENSHOT_DIR
#    pointing there and ZEMBRA_SCREENSHOT_LANGUAGE choosing the language (the tests pin a
#    locale naming no language, so the locale cannot);
#  - the main window and the preview frame, which convert and play for real, on a virtual
#    display (scripts/screenshot-main-window.sh, scripts/screenshot-preview.sh), in the language
#    of the locale they are started in, as the program is.
# The Chinese captions need a CJK font (fonts-wqy-zenhei, scripts/install-deps.sh); the virtual
# display needs xvfb-run.
# Usage: scripts/screenshots.sh [BUILD_DIR]   (default: build)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
out="$root/docs/screenshots"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target ui_tests zembra_main_window_screenshot zembra_preview_screenshot \
  -j2
mkdir -p "$out"
for language in zh en; do
  # The tests' own language choice, whatever the caller's locale says.
  ZEMBRA_SCREENSHOT_DIR="$out" ZEMBRA_SCREENSHOT_LANGUAGE="$language" LC_ALL=C.UTF-8 LANGUAGE="" \
    "$build/tests/ui/ui_tests" --gtest_filter='*.Screenshots'
  "$root/scripts/screenshot-main-window.sh" "$build" "$language"
  "$root/scripts/screenshot-preview.sh" "$build" "$language"
done
ls -1 "$out"
