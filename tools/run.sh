#!/usr/bin/env bash
# Builds the game and starts it (it finds zeppa2_scripts/ and zeppa2_assets/
# in the tree and writes korvo.log and its progress to the per-user data
# folder, see --help). Arguments are passed to the game. With no DISPLAY the game runs in a virtual X server.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVO_BUILD_TESTS=OFF \
  -DKORVO_BUILD_TOOLS=OFF >/dev/null
cmake --build build/release --target zeppa
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp -noreset" ./build/release/zeppa "$@"
fi
exec ./build/release/zeppa "$@"
