#!/usr/bin/env bash
# Builds every benchmark (Release) and runs each one; the programs that open a
# window run in a virtual X server when there is no DISPLAY.
#   bench/run.sh                 every benchmark
#   bench/run.sh keyval mml      only these (names without "_bench")
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/build-env.sh
dir=build/bench
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVO_BUILD_BENCH=ON \
  -DKORVO_BUILD_TESTS=OFF -DKORVO_BUILD_TOOLS=OFF "${launcher[@]}" >/dev/null
if [ $# -gt 0 ]; then
  names=("$@")
else
  names=()
  for src in bench/*_bench.cpp; do
    n=$(basename "$src" .cpp)
    names+=("${n%_bench}")
  done
fi
targets=()
for n in "${names[@]}"; do targets+=("${n}_bench"); done
cmake --build "$dir" --target "${targets[@]}"
export ALSOFT_DRIVERS=null
x=()
if [ -z "${DISPLAY:-}" ]; then
  x=(xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp -noreset")
fi
for n in "${names[@]}"; do
  echo "== ${n}_bench"
  "${x[@]}" "$dir/bench/${n}_bench"
done
