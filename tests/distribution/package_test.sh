#!/usr/bin/env bash
# The Debian package made from this build: its fields and contents, then both programs started
# from a root it was unpacked into with dpkg -x (no installation, no root rights).
#   package_test.sh CPACK_CONFIG VERSION
set -euo pipefail

cpack_config=$1
version=$2
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/install-deps.sh installs it)"; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# The same package `cmake --build BUILD --target package` makes, written to a folder of our own.
cpack --config "$cpack_config" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
debs=("$work"/out/zembra_*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "no zembra_*.deb in $work/out"
deb=${debs[0]}
echo "package: $(basename "$deb")"

field() { dpkg-deb --field "$deb" "$1"; }
[[ $(field Package) == zembra ]] || fail "Package is $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version is $(field Version), not $version"
[[ $(field Architecture) == "$(dpkg --print-architecture)" ]] || fail "Architecture is $(field Architecture)"
depends=$(field Depends)
echo "Depends: $depends"
depended=$(tr ',|' '\n\n' <<<"$depends" | sed 's/^ *//; s/ .*//')
# Loaded at run time, named by hand; linked, found by dpkg-shlibdeps.
for package in libavutil57 libswresample4 libswscale6 libavcodec59 libavformat59 libavfilter8 \
               libavdevice59 libqt6widgets6 libqt6network6 libqt6svg6 libsqlite3-0 libdvdread8 \
               libc6 libstdc++6; do
  grep -qx -- "$package" <<<"$depended" || fail "Depends lacks $package"
done

contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
for path in ./usr/bin/zembra ./usr/bin/zembra-cli ./usr/share/applications/zembra.desktop \
            ./usr/share/icons/hicolor/scalable/apps/zembra.svg; do
  grep -qx -- "$path" <<<"$contents" || fail "the package lacks $path"
done
# Nothing of the build or the tests comes along.
if grep -Eq 'test|bench|screenshot|\.a$|/include/' <<<"$contents"; then
  fail "the package carries more than the programs: $(grep -E 'test|bench|screenshot|\.a$|/include/' <<<"$contents")"
fi

root=$work/root
dpkg -x "$deb" "$root"
grep -q '^Exec=zembra' "$root/usr/share/applications/zembra.desktop" || fail "desktop entry Exec"

# A user of the unpacked programs: own home and data folder, no display.
export HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_RUNTIME_DIR=$work/home QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME"
chmod 700 "$HOME"

"$root/usr/bin/zembra-cli" version >"$work/version.txt" 2>&1 || { cat "$work/version.txt"; fail "zembra-cli version"; }
grep -q "^Zembra $version" "$work/version.txt" || fail "zembra-cli version says: $(head -1 "$work/version.txt")"
grep -q 'libx264' "$work/version.txt" || fail "zembra-cli version lists no libx264 encoder"

# The application starts, shows its main window and ends by itself.
status=0
timeout 60 "$root/usr/bin/zembra" --quit-after-start >"$work/zembra.log" 2>&1 || status=$?
[[ $status -eq 0 ]] || { cat "$work/zembra.log"; fail "zembra --quit-after-start ended with $status"; }
data=$XDG_DATA_HOME/Quillon/ZembraCHS
for file in Config.Xml av.cfg; do
  [[ -f $data/$file ]] || fail "the application made no $data/$file"
done
echo "PASS"
