#!/usr/bin/env bash
# Start-up benchmark of the game (the Release build of tools/run.sh) against
# Debian's `love` running a comparable start-up (bench/love_startup/: the same
# sprite sheet, font pages, sounds and music, two fonts rasterised, a
# title-like frame), against a bare love window (which loads and draws
# nothing) and against the floor, bench/startup_floor.cpp: a bare SDL 1.2 +
# OpenGL window that presents one cleared frame (the least any game on this
# stack does), all in one virtual X server (1024x768, llvmpipe) with OpenAL's
# silent output. The first frame's goal is at most 1.2 x the floor's. The bare window relates the figures of this machine to the
# goals, which were set where a bare love window took 169 ms to its first
# frame and 132 MiB. For each run and each program:
#   first frame   ms from just before exec to the first presented frame: the
#                 launcher stamps CLOCK_MONOTONIC, the game logs the same clock
#                 at its first frame (korvo.log), the peer prints it
#   peak memory   VmHWM after the menu has idled 2 s, and for the game again
#                 after level 1 was started from the title's Continue button
#                 and played a few seconds with the pointer held on the field
#                 (the peers have no level: their figure after the menu's time)
#   idle CPU      utime + stime over 5 s in the menu, in % of one core
# Prints every run, then the medians, the ratios game/love, game/bare and
# game/floor, and the goals.
#   bench/startup.sh [runs]      (5 by default)
# STARTUP_SHOTS=DIR saves a screenshot of each run's last moment there.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
root=$PWD
runs=${1:-5}

# Goals of the start-up: first frame, peak memory after one level, idle CPU.
goal_first_floor=1.2   # first frame, as a ratio to the floor's
goal_peak_mib=110       # peak memory after one level
goal_idle_love=0.7      # idle CPU of the title, as a ratio to love drawing the same frame

if [ -z "${ZEPPA_STARTUP_IN_X:-}" ]; then
  source tools/build-env.sh
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVO_BUILD_TESTS=OFF \
    -DKORVO_BUILD_TOOLS=OFF "${launcher[@]}" >/dev/null
  cmake --build build/release --target zeppa >/dev/null
  # The floor: SDL's and OpenGL's flags only, none of the engine.
  # shellcheck disable=SC2046
  c++ -O2 -o build/release/startup_floor bench/startup_floor.cpp $(pkg-config --cflags --libs sdl gl)
  if ! command -v love >/dev/null; then
    SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO apt-get install -y -qq --no-install-recommends love >/dev/null
  fi
  export ALSOFT_DRIVERS=null ZEPPA_STARTUP_IN_X=1
  # Always a server of our own: the clicks must not reach a real screen, and
  # the screen size chooses the game's screen class.
  exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp -noreset" bash "$0" "$@"
fi

tick=$(getconf CLK_TCK)
work=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Arguments: a file and a command. Stamps CLOCK_MONOTONIC (ms) into the file,
# then becomes the command (same process, so $! is the program's id).
launch_py='import os, sys, time
with open(sys.argv[1], "w") as f:
    f.write("%.3f\n" % (time.clock_gettime_ns(time.CLOCK_MONOTONIC) / 1e6))
os.execvp(sys.argv[2], sys.argv[2:])'

hwm_kib() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }
# utime + stime in clock ticks (the fields after the command name's ")").
cpu_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }

now_ms() { python3 -c 'import time; print("%.3f" % (time.clock_gettime_ns(time.CLOCK_MONOTONIC) / 1e6))'; }

# Waits until a window named $1 is shown; the first-frame stamps are read once
# the program has ended.
wait_window() {
  if ! timeout 60 xdotool search --sync --onlyvisible --name "$1" >/dev/null; then
    echo "startup.sh: no window \"$1\"" >&2
    return 1
  fi
}

click() {
  xdotool mousemove "$1" "$2"
  xdotool mousedown 1
  sleep 0.15
  xdotool mouseup 1
}

hold() {
  xdotool mousemove "$1" "$2"
  xdotool mousedown 1
  sleep "$3"
  xdotool mouseup 1
}

stop() {
  local i
  kill -TERM "$pid" 2>/dev/null || true
  for ((i = 0; i < 100; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=""
}

# One run of program $1 (game, love or bare): prints "first_ms menu_kib level_kib
# cpu_pct main_thread_cpu_pct".
run_one() {
  local kind=$1 dir="$work/$1.$2" start first idle menu level t0 t1 m0 m1
  mkdir -p "$dir"
  if [ "$kind" = game ]; then
    # A data folder of its own each run (log, fresh progress store): Continue
    # then starts level 1. The game finds its scripts and assets in the tree.
    (cd "$dir" && exec python3 -c "$launch_py" "$dir/start" "$root/build/release/zeppa" \
      --data-dir "$dir" --game-dir "$root") >"$dir/out" 2>&1 &
    pid=$!
    wait_window '^zeppa$'
  elif [ "$kind" = floor ]; then
    (cd "$dir" && exec python3 -c "$launch_py" "$dir/start" "$root/build/release/startup_floor") \
      >"$dir/out" 2>&1 &
    pid=$!
    wait_window '^startup floor$'
  else
    local what="$root/zeppa2_assets"
    [ "$kind" = bare ] && what=--bare
    (cd "$dir" && exec python3 -c "$launch_py" "$dir/start" love "$root/bench/love_startup" \
      "$what") >"$dir/out" 2>&1 &
    pid=$!
    wait_window '^startup peer$'
  fi
  # The first frame follows the window within a second or so: then 2 s of menu.
  sleep 1.5
  idle=$(now_ms)
  sleep 2
  menu=$(hwm_kib "$pid")
  t0=$(cpu_ticks "$pid") m0=$(cpu_ticks "$pid/task/$pid")
  sleep 5
  t1=$(cpu_ticks "$pid") m1=$(cpu_ticks "$pid/task/$pid")
  if [ "$kind" = game ]; then
    click 511 333   # the title's Continue
    sleep 1.5       # the slides to the field
    hold 300 420 2
    hold 700 380 2
    sleep 1
  fi
  # The peers have no level: their figure is read after the menu's time.
  level=$(hwm_kib "$pid")
  if [ -n "${STARTUP_SHOTS:-}" ]; then import -window root "$STARTUP_SHOTS/$kind.$2.png"; fi
  stop
  start=$(cat "$dir/start")
  if [ "$kind" = game ]; then
    first=$(awk '/First frame drawn at/ { print $6; exit }' "$dir/korvo.log")
  else
    first=$(awk '/^FIRST_FRAME/ { print $2; exit }' "$dir/out")
  fi
  if [ -z "$first" ]; then
    echo "startup.sh: $kind run $2 drew no frame" >&2
    cat "$dir/out" "$dir/korvo.log" >&2 2>/dev/null || true
    return 1
  fi
  if awk -v f="$first" -v i="$idle" 'BEGIN { exit !(f > i) }'; then
    echo "startup.sh: $kind run $2: the first frame came after the menu's idle time began" >&2
  fi
  awk -v s="$start" -v f="$first" -v m="$menu" -v l="$level" -v a="$t0" -v b="$t1" -v c="$m0" \
    -v d="$m1" -v hz="$tick" 'BEGIN { printf "%.1f %d %d %.1f %.1f\n", f - s, m, l,
      (b - a) / hz / 5 * 100, (d - c) / hz / 5 * 100 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >"$work/game" >"$work/love" >"$work/bare" >"$work/floor"
echo "start-up: $runs runs of each, alternating (Xvfb 1024x768, $(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg))"
printf '%-5s %3s %10s %10s %10s %10s %10s\n' run "#" "first ms" "menu MiB" "level MiB" \
  "idle CPU%" "main thr%"
for ((r = 1; r <= runs; r++)); do
  for kind in game love bare floor; do
    line=$(run_one "$kind" "$r")
    echo "$line" >>"$work/$kind"
    read -r f m l c t <<<"$line"
    awk -v k="$kind" -v r="$r" -v f="$f" -v m="$m" -v l="$l" -v c="$c" -v t="$t" \
      'BEGIN { printf "%-5s %3d %10.1f %10.1f %10.1f %10.1f %10.1f\n", k, r, f, m / 1024, l / 1024, c, t }'
  done
done

col() { awk -v c="$2" '{ print $c }' "$work/$1" | median; }
# The median over the runs of game / peer, each run's programs measured one
# after the other: steadier than the ratio of the medians when the machine's
# load drifts during the runs.
ratio() { paste -d' ' "$work/game" "$work/$1" | awk -v c="$2" -v k=5 '{ print ($(c + k) > 0 ? $c / $(c + k) : 0) }' | median; }
echo
echo "medians of $runs runs         game     love     bare    floor game/love game/bare game/floor  goal  met"
for c in 1 2 3 4 5; do
  echo "$c $(col game "$c") $(col love "$c") $(col bare "$c") $(col floor "$c") $(ratio love "$c") $(ratio bare "$c") $(ratio floor "$c")"
done | awk -v G1="$goal_first_floor" -v G2="$goal_peak_mib" -v G3="$goal_idle_love" '
  BEGIN {
    name[1] = "first frame (ms)"; goal[1] = "game/floor <= " G1; col[1] = 8; lim[1] = G1
    name[2] = "peak memory, menu (MiB)"
    name[3] = "peak memory, level (MiB)"; goal[3] = "game <= " G2; col[3] = 2; lim[3] = G2
    name[4] = "idle CPU, menu (%)"; goal[4] = "game/love <= " G3; col[4] = 6; lim[4] = G3
    name[5] = "  main thread only (%)"
  }
  {
    if ($1 == 2 || $1 == 3) { $2 /= 1024; $3 /= 1024; $4 /= 1024; $5 /= 1024 }
    printf "%-25s %8.1f %8.1f %8.1f %8.1f %9.2f %9.2f %10.2f", name[$1], $2, $3, $4, $5, $6, $7, $8
    if ($1 in goal) printf "  %s %s", goal[$1], ($(col[$1]) <= lim[$1] ? "yes" : "no")
    printf "\n"
  }'
echo "game/love, game/bare, game/floor: medians of the runs' own ratios (each run's four programs back to back)"
echo "floor: bench/startup_floor.cpp, a bare SDL 1.2 + OpenGL window presenting one cleared frame"
