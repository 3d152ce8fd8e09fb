#!/usr/bin/env bash
# Builds the Debian package build/package/zeppa_VERSION_ARCH.deb from the
# install rules: a Release build installed with the prefix /usr into a staging
# folder, its shared-library dependencies found by dpkg-shlibdeps, packed by
# dpkg-deb. The list of files the install rules put down is kept beside the
# package (build/package/install_manifest.txt, as the package installs them).
#   tools/package.sh            build the package
#   tools/package.sh --check    build it, then install it with apt, run it from
#                               PATH, compare `dpkg -L` with the install rules,
#                               remove it and check that nothing is left (root
#                               or sudo; the CI stage `package`)
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/build-env.sh

check=0
case "${1:-}" in
  "") ;;
  --check) check=1 ;;
  *) echo "usage: tools/package.sh [--check]" >&2; exit 2 ;;
esac

dir=build/package
stage=$dir/stage
cmake -S . -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DKORVO_BUILD_TESTS=OFF -DKORVO_BUILD_TOOLS=OFF "${launcher[@]}" >/dev/null
cmake --build "$dir/build"
rm -rf "$stage"
DESTDIR="$PWD/$stage" cmake --install "$dir/build" >/dev/null
# Debian wants compressed man pages and stripped programs.
find "$stage/usr/share/man" -type f -name '*.[0-9]' -exec gzip -9n {} +
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$stage/usr/bin/zeppa"

version=$(sed -n 's/^project(zeppa VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)
# dpkg-shlibdeps reads the package's name and architecture from a control file.
work=$dir/shlibdeps
rm -rf "$work" && mkdir -p "$work/debian"
printf 'Source: zeppa\n\nPackage: zeppa\nArchitecture: any\n' > "$work/debian/control"
depends=$(cd "$work" && dpkg-shlibdeps -O "$OLDPWD/$stage/usr/bin/zeppa" 2>/dev/null |
  sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "package: dpkg-shlibdeps found no dependencies" >&2; exit 1; }

mkdir -p "$stage/DEBIAN"
size=$(du -sk --exclude=DEBIAN "$stage" | cut -f1)
cat > "$stage/DEBIAN/control" <<CONTROL
Package: zeppa
Version: $version
Architecture: $arch
Maintainer: The zeppa developers <zeppa@localhost>
Installed-Size: $size
Depends: $depends
Section: games
Priority: optional
Description: physics puzzle with black and white bubbles
 Black and white bubbles float on a field that wraps around at its edges.
 Bubbles of one colour merge, doubles burst on the other colour, gravity
 and time bubbles bend what is near them. Your only tool is a force field
 under the pointer. Fifty levels with par times, scores and achievements.
CONTROL
(cd "$stage" && find usr -type f -exec md5sum {} + | sort -k2) > "$stage/DEBIAN/md5sums"
# Every path the install rules put down (CMake's own list), as the package
# installs it: man pages compressed.
{ cat "$dir/build/install_manifest.txt"; echo; } | sed '/^$/d; s|^\(/usr/share/man/.*\.[0-9]\)$|\1.gz|' |
  sort > "$dir/install_manifest.txt"

deb=$dir/zeppa_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "package: $deb ($(du -k "$deb" | cut -f1) KiB), Depends: $depends"
[ $check -eq 1 ] || exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
fail() { echo "package check: $*" >&2; exit 1; }
if dpkg-query -W -f='${Status}' zeppa 2>/dev/null | grep -q "install ok installed"; then
  fail "zeppa is already installed on this machine; remove it first"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get install -y -qq "./$deb" >/dev/null
# A failed check leaves the machine as it found it.
trap '$SUDO apt-get remove -y -qq zeppa >/dev/null 2>&1 || true' EXIT
out=$(PATH=/usr/local/bin:/usr/bin:/bin zeppa --version)
echo "installed: $(command -v zeppa): $out"
[ "$out" = "zeppa $version" ] || fail "zeppa --version printed '$out', not 'zeppa $version'"
# The package's files are exactly the ones the install rules put down.
dpkg -L zeppa | while read -r p; do [ -d "$p" ] || echo "$p"; done | sort > "$dir/dpkg-files.txt"
diff -u "$dir/install_manifest.txt" "$dir/dpkg-files.txt" ||
  fail "dpkg -L zeppa differs from the install rules (- rules, + package)"
while read -r p; do [ -f "$p" ] || fail "$p is listed but not installed"; done < "$dir/install_manifest.txt"
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net /usr/share/metainfo/*zeppa*.metainfo.xml
fi
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate /usr/share/applications/zeppa.desktop
fi
$SUDO apt-get remove -y -qq zeppa >/dev/null
left=$(while read -r p; do [ -e "$p" ] && echo "$p"; done < "$dir/install_manifest.txt" || true)
[ -z "$left" ] || fail "left behind after removal: $left"
[ ! -e /usr/share/zeppa ] || fail "/usr/share/zeppa is left behind after removal"
[ ! -e /usr/share/doc/zeppa ] || fail "/usr/share/doc/zeppa is left behind after removal"
status=$(dpkg-query -W -f='${db:Status-Status}' zeppa 2>/dev/null || true)
[ -z "$status" ] || [ "$status" = "not-installed" ] || fail "zeppa is still '$status' after removal"
trap - EXIT
echo "package check: installed, ran, listed and removed cleanly"
