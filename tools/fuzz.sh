#!/usr/bin/env bash
# Builds every fuzz target with clang and libFuzzer and runs each from its seed
# corpus for a while.   tools/fuzz.sh [seconds per target, default 30]
# The random seed is fixed (KORVO_FUZZ_SEED, default 1) so a run is repeatable;
# set another seed to explore further.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/build-env.sh
secs=${1:-30}
dir=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DKORVO_FUZZ=ON -DKORVO_BUILD_TESTS=ON \
  -DKORVO_SANITIZE="address,undefined" "${launcher[@]}" >/dev/null
targets=$(cd tests/fuzz && ls *_fuzz.cpp 2>/dev/null | sed 's/\.cpp$//')
[ -n "$targets" ] || { echo "no fuzz targets"; exit 0; }
cmake --build "$dir" --target $targets
export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1"
seed=${KORVO_FUZZ_SEED:-1}
failed=0
for t in $targets; do
  name=${t%_fuzz}
  work="$dir/corpus/$name"
  mkdir -p "$work"
  echo "== $t for ${secs}s"
  # One log per seed, so runs with different seeds can go side by side.
  log="$dir/$t.seed$seed.log"
  if ! "$dir/tests/fuzz/$t" -max_total_time="$secs" -seed="$seed" -timeout=5 -rss_limit_mb=2048 \
        -print_final_stats=1 "$work" "tests/fuzz/corpus/$name" 2>"$log"; then
    echo "FAILED: $t (see $log)"; tail -40 "$log"; failed=1
  else
    grep -E 'stat::number_of_executed_units|Done' "$log" | tail -2
  fi
done
exit $failed
