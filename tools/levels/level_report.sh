#!/usr/bin/env bash
# Regenerates the level report (docs/levels.md and docs/levels.png) from the
# stored replays, and sets every level's par values from them.
#   tools/levels/level_report.sh              report and par values from replays/
#   tools/levels/level_report.sh --search N   first run the automated player, N
#                                      attempts per level and field (a stored
#                                      replay is only replaced by a better one)
# BUILD names the build folder (default build/test).
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build/test}
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$BUILD" --target zeppa_player level_report >/dev/null
if [ "${1:-}" = "--search" ]; then
  "$BUILD/tools/zeppa_player" --levels zeppa2_assets/levels.mml --out replays \
    --tries "${2:?number of attempts}" | tee replays/search.txt
fi
mkdir -p docs
"$BUILD/tools/level_report" --levels zeppa2_assets/levels.mml --replays replays \
  --search replays/search.txt --md docs/levels.md --png docs/levels.png --set-par
