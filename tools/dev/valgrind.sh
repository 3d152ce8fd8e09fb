#!/usr/bin/env bash
# Valgrind run (not part of CI): builds the game without sanitizers
# (build/valgrind, optimised with debug info), runs it under memcheck on an X
# server of its own with Mesa's software renderer and OpenAL's silent output,
# plays level 1 through its replay (title -> Levels -> level 1), quits with
# the back key and lists every invalid access, use of uninitialised memory
# and definite leak whose stack passes through our code (src/, apps/).
# Third-party faults are silenced by tests/sanitizers/valgrind-sdl12-mesa.supp.
#   tools/dev/valgrind.sh [GAME ARGUMENTS...]
# The memcheck log is copied to build/valgrind/last-run.log.
# Slow: the start takes minutes under memcheck. Exit status 0 when the game
# won the level, quit with status 0 and nothing of ours was reported.
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
source tools/build-env.sh
cmake -S . -B build/valgrind -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVO_BUILD_TESTS=OFF \
  -DKORVO_BUILD_TOOLS=OFF -DKORVO_SANITIZE= "${launcher[@]}" >/dev/null || exit 1
cmake --build build/valgrind --target zeppa >/dev/null || { echo "build failed"; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is not installed"; exit 1; }

work=$(mktemp -d)
xvfb= gpid=
trap '[ -n "$gpid" ] && kill -TERM $gpid 2>/dev/null; [ -n "$xvfb" ] && kill $xvfb 2>/dev/null' EXIT
fail() {
  echo "FAIL: $*"
  echo "files kept in $work"
  exit 1
}

source tools/dev/own-xvfb.sh
own_xvfb "$work"
started=$?
xvfb=$OWN_XVFB_PID
[ $started -eq 0 ] || fail "Xvfb did not start"
export DISPLAY=$OWN_XVFB_DISPLAY LIBGL_ALWAYS_SOFTWARE=1 ALSOFT_DRIVERS=null
vlog=$work/valgrind.log
log=$work/data/korvo.log
valgrind --suppressions=tests/sanitizers/valgrind-sdl12-mesa.supp --leak-check=full \
  --errors-for-leak-kinds=definite --show-leak-kinds=definite --num-callers=40 \
  --fullpath-after="$root/" --log-file="$vlog" \
  build/valgrind/zeppa --data-dir "$work/data" --replay replays/1024x768/l1.zrpl "$@" \
  2>"$work/stderr" &
gpid=$!

wait_log() {  # TEXT SECONDS
  local i
  for i in $(seq 1 $(($2 * 5))); do
    grep -q -- "$1" "$log" 2>/dev/null && return 0
    kill -0 "$gpid" 2>/dev/null || return 1
    sleep 0.2
  done
  return 1
}
# A frame can take many seconds under memcheck on a busy machine: each step
# of a click or key waits until the game has drawn two more frames (the
# screen changed twice; at most $VG_WAIT seconds, default 60), so that the
# move, the press and the release are read in different frames.
hold=${VG_WAIT:-60}
frames() {
  local end=$((SECONDS + hold)) n=0 last cur
  last=$(import -window root rgb:- 2>/dev/null | md5sum)
  while [ "$n" -lt 2 ] && [ "$SECONDS" -lt "$end" ]; do
    sleep 0.5
    cur=$(import -window root rgb:- 2>/dev/null | md5sum)
    [ "$cur" != "$last" ] && { n=$((n + 1)); last=$cur; }
  done
}
click() {
  xdotool mousemove "$1" "$2"
  frames
  xdotool mousedown 1
  frames
  xdotool mouseup 1
  frames
}
key() {
  xdotool keydown "$1"
  frames
  xdotool keyup "$1"
  frames
}

t0=$SECONDS
wait_log "Entering main loop" 900 || fail "the game did not reach its main loop: $(tail -3 "$vlog")"
echo "main loop after $((SECONDS - t0)) s"
sleep 10
started=
for _ in 1 2 3 4 5 6; do
  click 511 367 # title: Levels
  click 98 216 # level select: level 1
  wait_log "Replay of level l1 starts" 60 && { started=1; break; }
done
[ -n "$started" ] || fail "level 1 did not start: $(tail -3 "$log")"
echo "level 1 started after $((SECONDS - t0)) s"
wait_log "Replay of level l1 fed to its end" 1200 || fail "the replay was not played to its end"
wait_log "Level l1 solved" 1200 || fail "level 1 not won: $(tail -3 "$log")"
echo "level 1 won after $((SECONDS - t0)) s"
sleep 10
for _ in $(seq 1 60); do
  kill -0 "$gpid" 2>/dev/null || break
  grep -q "Log closed" "$log" && break
  key q
done
wait "$gpid"
status=$?
gpid=
echo "game ended with status $status after $((SECONDS - t0)) s"

# Blocks of the valgrind log (separated by empty lines) that report a fault
# and pass through our code. Objects from the compiler cache may carry the
# paths of another checkout: any path with a src/ or apps/ part counts.
awk -v out="$work/ours.txt" '
  { sub(/^==[0-9]+== ?/, "") }
  /^$/ { flush(); next }
  { block = block $0 "\n" }
  END { flush() }
  function flush() {
    if (block ~ /^(Invalid (read|write|free)|Mismatched free|Conditional jump|Use of uninitialised|Syscall param|Source and destination overlap|[^\n]*definitely lost)/ &&
        block ~ /[(\/](src|apps)\/[^)]*:[0-9]+\)/) { print block > out; n++ }
    block = ""
  }
  END { print n + 0 }' "$vlog" >"$work/count"
ours=$(cat "$work/count")
cp "$vlog" build/valgrind/last-run.log
echo "valgrind: $(grep -m1 'ERROR SUMMARY' "$vlog" | sed 's/^==[0-9]*== //')"
grep -A5 'LEAK SUMMARY' "$vlog" | sed 's/^==[0-9]*== /  /'
echo "reports through our code: $ours"
[ "$ours" -eq 0 ] || { cat "$work/ours.txt"; fail "valgrind found faults in our code"; }
[ "$status" -eq 0 ] || fail "exit status $status"
grep -q "still allocted" "$log" && fail "memory left allocated"
rm -rf "$work"
echo "valgrind run passed"
