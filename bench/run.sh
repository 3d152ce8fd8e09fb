#!/usr/bin/env bash
# Builds every benchmark (Release) and runs each one; the programs that open a
# window run in a virtual X server when there is no DISPLAY. The benchmarks
# that are scripts (bench/startup.sh: the game's start-up against a love peer;
# bench/idle_frame.sh: the idle title's instructions per frame against the
# same peer) run after the programs.
#   bench/run.sh                 every benchmark
#   bench/run.sh keyval mml      only these (names without "_bench")
#   bench/run.sh startup         only the start-up script
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/build-env.sh
dir=build/bench
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVO_BUILD_BENCH=ON \
  -DKORVO_BUILD_TESTS=OFF -DKORVO_BUILD_TOOLS=OFF "${launcher[@]}" >/dev/null
scripts_all=(startup idle_frame)
names=()
scripts=()
if [ $# -gt 0 ]; then
  for n in "$@"; do
    if [ -f "bench/$n.sh" ] && [[ " ${scripts_all[*]} " == *" $n "* ]]; then
      scripts+=("$n")
    else
      names+=("$n")
    fi
  done
else
  for src in bench/*_bench.cpp; do
    n=$(basename "$src" .cpp)
    names+=("${n%_bench}")
  done
  scripts=("${scripts_all[@]}")
fi
targets=()
for n in "${names[@]}"; do targets+=("${n}_bench"); done
if [ ${#targets[@]} -gt 0 ]; then cmake --build "$dir" --target "${targets[@]}"; fi
export ALSOFT_DRIVERS=null
x=()
if [ -z "${DISPLAY:-}" ]; then
  x=(xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp -noreset")
fi
for n in "${names[@]}"; do
  echo "== ${n}_bench"
  "${x[@]}" "$dir/bench/${n}_bench"
done
# Each script builds what it measures and runs in a virtual X server of its own.
for n in "${scripts[@]}"; do
  echo "== ${n}"
  bash "bench/$n.sh"
done
