#!/usr/bin/env bash
# Builds and runs every test.
#   tools/test.sh             the test build (optimised, with debug info)
#   tools/test.sh --sanitize  the same tests built with AddressSanitizer and UBSan
#   tools/test.sh --tsan      the threaded tests built with ThreadSanitizer
# Windows open under Xvfb when there is no DISPLAY; OpenAL uses its silent output.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/build-env.sh

mode=${1:-}
common=(-G Ninja -DKORVO_WERROR=ON -DKORVO_BUILD_TESTS=ON "${launcher[@]}")
build=()
only=()
case "$mode" in
  "")
    dir=build/test
    cmake -S . -B "$dir" "${common[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    ;;
  --sanitize)
    dir=build/asan
    cmake -S . -B "$dir" "${common[@]}" -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DKORVO_SANITIZE=address,undefined >/dev/null
    supp="$PWD/tests/sanitizers"
    # Mesa's llvmpipe draws on the calling thread alone (softpipe, the other
    # software driver, takes seconds per frame at 1024x768, which the play
    # tests cannot wait for). Allocations keep the fast unwinder: the full one
    # deadlocks against llvmpipe's code generator, which allocates while it
    # holds the unwinder's own lock.
    export GALLIUM_DRIVER=llvmpipe LP_NUM_THREADS=0
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0"
    export LSAN_OPTIONS="suppressions=$supp/lsan-sdl12-mesa.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    ;;
  --tsan)
    dir=build/tsan
    cmake -S . -B "$dir" "${common[@]}" -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DKORVO_SANITIZE=thread >/dev/null
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
    build=(--target korvo_tests)
    only=(-R '^(Tasks|CriticalSections)\.')
    ;;
  *)
    echo "usage: tools/test.sh [--sanitize|--tsan]" >&2
    exit 2
    ;;
esac

cmake --build "$dir" "${build[@]}"
export ALSOFT_DRIVERS=null
run=(ctest --test-dir "$dir" --output-on-failure -j 2 "${only[@]}")
if [ -z "${DISPLAY:-}" ]; then
  run=(xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp -noreset" "${run[@]}")
fi
"${run[@]}"
