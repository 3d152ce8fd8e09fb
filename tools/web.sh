#!/usr/bin/env bash
# Builds the browser version of the game into build/web/: index.html (the
# page, from web/), zeppa.js, zeppa.wasm and zeppa.data (the scripts and
# assets, preloaded). Serve that folder with any static web server, e.g.
#   cd build/web && python3 -m http.server 8000    # then open http://localhost:8000/
# Compiled with Debian's emscripten; Lua 5.1, zlib and LZ4 from Debian's
# source packages, fetched with `apt-get source` into a cache outside the
# tree ($ZEPPA_WEB_CACHE, default ~/.cache/zeppa-web) when missing (a deb-src
# entry for the system's own archive is added then).
#   tools/web.sh          build
#   tools/web.sh --test   build, then play it in headless Chromium (the CI
#                         stage `web`, web/test/play.js): title, level 1 won
#                         through its replay, level 2 open after a reload
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
test=0
case "${1:-}" in
  "") ;;
  --test) test=1 ;;
  *) echo "usage: tools/web.sh [--test]" >&2; exit 2 ;;
esac

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
need=()
packages=(emscripten dpkg-dev libstb-dev)
# The test: Debian's chromium driven by puppeteer-core from npm.
[ $test -eq 0 ] || packages+=(chromium python3)
command -v npm >/dev/null || [ $test -eq 0 ] || packages+=(nodejs npm)
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "Installing: ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

cache=${ZEPPA_WEB_CACHE:-$HOME/.cache/zeppa-web}
sources=$cache/src
mkdir -p "$sources"
missing=()
for p in lua5.1 zlib lz4; do
  ls -d "$sources/$p"-[0-9]* >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  # apt-get source needs a deb-src line for each deb line of the system's archive.
  if ! apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -qx Sources; then
    list=/etc/apt/sources.list.d/zeppa-deb-src
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
        $SUDO tee "$list.sources" >/dev/null
    else
      sed -n 's/^deb /deb-src /p' /etc/apt/sources.list | $SUDO tee "$list.list" >/dev/null
    fi
    $SUDO apt-get update -qq
  fi
  echo "Fetching sources into $sources: ${missing[*]}"
  (cd "$sources" && for p in "${missing[@]}"; do
    # The archive may have moved on from the newest version it lists.
    apt-get source -qq "$p" >/dev/null 2>&1 || {
      version=$(apt-cache showsrc "$p" | sed -n 's/^Version: //p' | sort -V | head -1)
      apt-get source -qq "$p=$version" >/dev/null
    }
  done)
fi

# Debian's emscripten finds its JavaScript helpers only in Debian's node path.
export NODE_PATH=/usr/share/nodejs
unset EM_CACHE
out=build/web
work=build/web-build
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
emcmake cmake -S . -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DKORVO_BUILD_TESTS=OFF -DKORVO_BUILD_TOOLS=OFF -DKORVO_WEB_SOURCES="$sources" \
  "${launcher[@]}" >/dev/null
cmake --build "$work" --target zeppa
mkdir -p "$out"
cp web/index.html "$work/zeppa.js" "$work/zeppa.wasm" "$work/zeppa.data" "$out/"
cp zeppa2_assets/icon.png "$out/icon.png"
size() { gzip -9c "$1" | wc -c; }
total=0
for f in "$out"/index.html "$out"/zeppa.js "$out"/zeppa.wasm "$out"/zeppa.data; do
  total=$((total + $(size "$f")))
done
echo "web: $out ($(du -ck "$out"/* | tail -1 | cut -f1) KiB; $((total / 1024)) KiB with gzip -9)"
[ $test -eq 1 ] || exit 0

source web/serve.sh
web_puppeteer "$cache"
web_serve "$out" web
start=$(date +%s)
NODE_PATH="$WEB_NODE_PATH" node web/test/play.js "http://127.0.0.1:$WEB_PORT/" \
  replays/480x320/l1.zrpl build/web-test
echo "web: browser test took $(($(date +%s) - start)) s"
