#!/usr/bin/env bash
# Prints one line per stored replay: its file, its outcome and the digest of
# every ball's state after every step (zeppa_replay --digest). Two builds of
# the simulation that print the same lines move every ball alike, bit for bit:
#   tools/levels/replay_digest.sh > before.txt   (on the old build)
#   tools/levels/replay_digest.sh > after.txt    (on the new build)
#   diff before.txt after.txt
# BUILD names the build folder (default build/test).
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build/test}
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$BUILD" --target zeppa_replay >/dev/null
for f in replays/*/*.zrpl; do
  printf '%s ' "$f"
  "$BUILD/tools/zeppa_replay" --digest zeppa2_assets/levels.mml "$f" | tr '\n' ' '
  echo
done
