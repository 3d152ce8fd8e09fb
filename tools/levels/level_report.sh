#!/usr/bin/env bash
# Regenerates everything about the levels: the human-like player's results
# (which set every level's par), the stored replays, the blind players'
# results, the report (docs/levels.md, docs/levels.png) and the par values in
# zeppa2_assets/levels.mml.
#   tools/levels/level_report.sh             everything (about 2 minutes of CPU, two jobs)
#   tools/levels/level_report.sh --replays   only the stored replays: search again where a
#                                     replay no longer wins within par (after a change
#                                     to the simulation), then check all 100
#   tools/levels/level_report.sh --report    only the report, from the stored results
# BUILD names the build folder (default build/test); TRIES the fast search's
# attempts per level and field (default 40), HUMAN_TRIES the human player's
# (default 24; its attempts do not depend on the level's name, so the same
# levels give the same results).
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build/test}
TRIES=${TRIES:-40}
HUMAN_TRIES=${HUMAN_TRIES:-24}
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$BUILD" --target zeppa_player level_report >/dev/null
player=("$BUILD/tools/zeppa_player" --levels zeppa2_assets/levels.mml --out replays)
mkdir -p replays docs

# Runs the player in two jobs (half the levels each) and sorts the lines.
two_jobs() {
  local out=$1
  shift
  "${player[@]}" "$@" --jobs 2 --job 0 >"$out.0" &
  "${player[@]}" "$@" --jobs 2 --job 1 >"$out.1"
  wait
  sort -V "$out.0" "$out.1" >"$out"
  rm -f "$out.0" "$out.1"
}

report() {
  "$BUILD/tools/level_report" --levels zeppa2_assets/levels.mml --replays replays \
    --search replays/search.txt --human replays/human.txt --blind replays/blind.txt \
    --md docs/levels.md --png docs/levels.png --set-par
}

# The search does not solve every puzzle: where no stored replay wins within
# par, the human player's wins on the replays' seed are tried as well.
fill_replays() {
  local missing
  missing=$(report 2>/dev/null | sed -n 's/^\(l[0-9]*\) \([0-9x]*\): the stored replay.*/\1 \2/p' || true)
  while read -r level field; do
    [ -n "$level" ] || continue
    "${player[@]}" --mode human --tries 90 --only "$level" --field "$field" >/dev/null
  done <<<"$missing"
}

case "${1:-}" in
  --report)
    report
    ;;
  --replays)
    two_jobs replays/search.txt --mode search --tries "$TRIES"
    fill_replays
    report
    ;;
  "")
    two_jobs replays/human.txt --mode human --tries "$HUMAN_TRIES"
    # Par from the human player first: the search keeps only wins within par.
    report || true
    two_jobs replays/search.txt --mode search --tries "$TRIES"
    fill_replays
    two_jobs replays/blind.txt --mode blind
    report
    ;;
  *)
    echo "usage: tools/levels/level_report.sh [--replays|--report]" >&2
    exit 2
    ;;
esac
