#!/usr/bin/env bash
# Frame time of a busy level, the browser build against the desktop build in
# the same run (a benchmark: it reports, it does not judge). Builds both (the
# browser build with tools/web.sh, the desktop game as a Release build in
# build/release), then web/bench/frames.js plays level 50 through its stored
# replay in each, taking turns, under one virtual X server (the desktop game,
# OpenAL's silent output) and in headless Chromium, and prints the median and
# 90th percentile of the frame times side by side, with their ratios.
#   web/bench/frames.sh [runs]      (2 of each by default)
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
runs=${1:-2}

if [ -z "${ZEPPA_FRAMES_IN_X:-}" ]; then
  tools/web.sh
  source tools/build-env.sh
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVO_BUILD_TESTS=OFF \
    -DKORVO_BUILD_TOOLS=OFF "${launcher[@]}" >/dev/null
  cmake --build build/release --target zeppa >/dev/null
  cc -O2 -Wall -Wextra -shared -fPIC -o build/release/frame_work.so web/bench/frame_work.c -ldl
  for p in chromium xdotool; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || {
      SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
      $SUDO apt-get install -y -qq --no-install-recommends "$p" >/dev/null
    }
  done
  export ZEPPA_FRAMES_IN_X=1
  # A server of our own: the clicks must not reach a real screen.
  exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp -noreset" bash "$0" "$@"
fi

node_dir=${ZEPPA_WEB_CACHE:-$HOME/.cache/zeppa-web}/node
if [ ! -f "$node_dir/node_modules/puppeteer-core/package.json" ]; then
  mkdir -p "$node_dir"
  (cd "$node_dir" && npm install --no-audit --no-fund --silent puppeteer-core@26.2.0 >/dev/null)
fi
log=$(mktemp)
python3 -u -m http.server 0 --bind 127.0.0.1 --directory build/web >"$log" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null || true; rm -f "$log"' EXIT
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/.* port \([0-9]*\).*/\1/p' "$log" | head -1)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "frames: the local server did not start" >&2; exit 1; }
NODE_PATH="$node_dir/node_modules" node web/bench/frames.js "http://127.0.0.1:$port/" \
  "$root/build/release/zeppa" "$root" "$root/build/release/frame_work.so" "$runs"
