#!/usr/bin/env bash
# The idle title's cost per frame in instructions, counted by valgrind's
# callgrind over every thread (llvmpipe's rasterizer threads included; the
# sound libraries' share left out, see below), for
# the game (the Release build of tools/run.sh) and for the love peer drawing
# the same frame (bench/love_startup/). CPU percentages of a still menu move
# by a factor of two between runs on a busy machine; instruction counts do
# not, so this is the figure to compare two versions of the title by.
# Each program runs in its own virtual X server (1024x768, llvmpipe) with
# OpenAL's silent output; counting starts 5 s after its first frame and lasts
# SECS seconds (under valgrind a frame takes seconds: the count covers tens
# of frames). Prints instructions per presented frame and game/love.
#   bench/idle_frame.sh [SECS]      (150 by default)
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
root=$PWD
secs=${1:-150}
source tools/build-env.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVO_BUILD_TESTS=OFF \
  -DKORVO_BUILD_TOOLS=OFF "${launcher[@]}" >/dev/null
cmake --build build/release --target zeppa >/dev/null
for tool in valgrind love xvfb-run; do
  command -v "$tool" >/dev/null || { echo "idle_frame.sh: needs $tool" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ALSOFT_DRIVERS=null

# Arguments: a name, the text its first frame leaves in $work/NAME.out or its
# log, the swap function to count, then the command. Prints "Ir frames": the
# instructions of the counted stretch but the sound's, and the presented
# frames.
count() {
  local name=$1 marker=$2 swap=$3
  shift 3
  xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp -noreset" bash -c '
    work=$1 name=$2 marker=$3 secs=$4
    shift 4
    valgrind --tool=callgrind --smc-check=all-non-file --instr-atstart=no \
      --callgrind-out-file="$work/$name.cg" "$@" >"$work/$name.out" 2>&1 &
    pid=$!
    for ((i = 0; i < 300; i++)); do
      grep -qs "$marker" "$work/$name.out" "$work/korvo.log" && break
      sleep 2
    done
    sleep 5
    callgrind_control -i on "$pid" >/dev/null 2>&1
    sleep "$secs"
    callgrind_control -d "$pid" >/dev/null 2>&1
    sleep 3
    kill "$pid"
    wait "$pid" 2>/dev/null || true' _ "$work" "$name" "$marker" "$secs" "$@"
  # The dump holds the counted stretch. Sound (OpenAL's mixer and the music's
  # decoder: OpenAL, the Vorbis decoders and the maths library they call)
  # runs by the clock, not by the frame, and valgrind's slowness would charge
  # each frame with seconds of it: those libraries' instructions are left out.
  python3 - "$swap" "$work/$name.cg.1" <<'EOF'
import re, sys
from collections import Counter
sound = re.compile(r"libopenal|libstb|libvorbis|libogg|libm\.")
total, frames = 0, 0
for path in sys.argv[2:]:
    objs, fns, cost, calls = {}, {}, Counter(), 0
    ob = cur = callee = None
    skip = False
    for line in open(path, errors="replace"):
        m = re.match(r"(c?ob|c?fn)=\((\d+)\)(?: (.*))?", line)
        if m:
            table = objs if m.group(1).endswith("ob") else fns
            if m.group(3):
                table[m.group(2)] = m.group(3).strip()
            if m.group(1) == "ob":
                ob = objs[m.group(2)]
            elif m.group(1) == "fn":
                cur = ob
            elif m.group(1) == "cfn":
                callee = fns[m.group(2)]
            continue
        if line.startswith("calls="):
            if callee == sys.argv[1]:
                calls += int(line.split("=")[1].split()[0])
            skip = True  # the next line is the call's inclusive cost
            continue
        if re.match(r"[+*-]?\d", line):
            if skip:
                skip = False
            else:
                parts = line.split()
                if len(parts) > 1:
                    cost[cur] += int(parts[1])
    total += sum(v for k, v in cost.items() if not (k and sound.search(k)))
    frames += calls
print(total, frames)
EOF
}

echo "idle title under callgrind, $secs s of counting each ($(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg))"
read -r g_ir g_frames < <(cd "$work" && count game "First frame drawn" SDL_GL_SwapBuffers \
  "$root/build/release/zeppa" --data-dir "$work" --game-dir "$root")
read -r l_ir l_frames < <(cd "$work" && count love FIRST_FRAME SDL_GL_SwapWindow \
  love "$root/bench/love_startup" "$root/zeppa2_assets")
awk -v gi="$g_ir" -v gf="$g_frames" -v li="$l_ir" -v lf="$l_frames" 'BEGIN {
  if (gf == 0 || lf == 0) { print "idle_frame.sh: no frame was counted" > "/dev/stderr"; exit 1 }
  printf "%-6s %8d frames %10.1f M instructions per frame\n", "game", gf, gi / gf / 1e6
  printf "%-6s %8d frames %10.1f M instructions per frame\n", "love", lf, li / lf / 1e6
  printf "game/love %.2f (goal for the idle title: at most 0.7)\n", (gi / gf) / (li / lf)
}'
