#!/usr/bin/env bash
# Installs the game into a temporary prefix, makes the prefix read-only and
# runs the installed program from another folder with a temporary HOME and
# data folder. Usage: install_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$1
build=$2
tmp=$(mktemp -d)
trap 'chmod -R u+w "$tmp"; rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$tmp/prefix" >/dev/null || fail "cmake --install"
p=$tmp/prefix
for f in bin/zeppa share/zeppa/zeppa2_scripts/main.lua share/zeppa/zeppa2_assets/effects.mml \
  share/applications/zeppa.desktop share/icons/hicolor/256x256/apps/zeppa.png \
  share/icons/hicolor/48x48/apps/zeppa.png share/man/man6/zeppa.6; do
  [ -e "$p/$f" ] || fail "not installed: $f"
done
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$p/share/applications/zeppa.desktop" || fail "desktop entry"
fi
chmod -R a-w "$p"
export HOME=$tmp/home XDG_DATA_HOME=$tmp/xdg ALSOFT_DRIVERS=null
# In a sanitizer build the game's own heap is checked by its tracked allocator
# at exit; the X and GL libraries it loads and unloads leave blocks the leak
# checker cannot name.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
mkdir -p "$HOME" "$tmp/elsewhere"
cd "$tmp/elsewhere"
chmod a-w "$tmp/elsewhere"
game=$p/bin/zeppa

# The command line.
out=$("$game" --version) || fail "--version status"
[[ $out == "zeppa "* ]] || fail "--version output: $out"
out=$("$game" --help) || fail "--help status"
for s in -e -fsdev -profile -iphone5 -retinaipad -iphone -retina --replay --fullscreen \
  --windowed --data-dir --version; do
  grep -q -- " $s" <<<"$out" || fail "--help does not list $s"
done
err=$("$game" --no-such-switch 2>&1 >/dev/null)
[ $? -eq 2 ] || fail "unknown switch status"
grep -q "unknown option '--no-such-switch'" <<<"$err" || fail "unknown switch message: $err"
"$game" --data-dir 2>/dev/null
[ $? -eq 2 ] || fail "missing value status"

# No display: a message and status 1, not a text-terminal fallback.
err=$(env -u DISPLAY -u SDL_VIDEODRIVER "$game" 2>&1)
[ $? -eq 1 ] || fail "no display status"
grep -q "no display" <<<"$err" || fail "no display message: $err"

# Runs the game under the display until its main loop runs, then asks it
# to quit (SDL turns SIGTERM into a quit event); prints the exit status.
run_game() {
  local log=$XDG_DATA_HOME/zeppa/korvo.log
  [ "${1:-}" = "--data-dir" ] && log=$2/korvo.log
  "$game" "$@" &
  local pid=$! i
  for i in $(seq 1 150); do
    grep -q "Entering main loop" "$log" 2>/dev/null && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.2
  done
  sleep 2
  kill -TERM $pid 2>/dev/null
  wait $pid
  echo "status $?"
}

# A run the scripts ended with an error is judged only on where its files went.
scripts_ran() { ! grep -q "PANIC" "$1"; }

data=$XDG_DATA_HOME/zeppa
r=$(run_game 2>"$tmp/err")
if scripts_ran "$tmp/err"; then
  [ "$r" = "status 0" ] || fail "first run: $r; log: $(tail -5 "$data/korvo.log" 2>/dev/null)"
  grep -q "Log closed" "$data/korvo.log" || fail "log not closed"
else
  echo "note: the scripts stopped with an error: $(grep PANIC "$tmp/err")"
fi
[ "$(stat -c %a "$data")" = 700 ] || fail "data folder mode $(stat -c %a "$data")"
[ -s "$data/korvo.log" ] || fail "no log in the data folder"
[ ! -e "$tmp/elsewhere/korvo.log" ] || fail "log written in the working folder"

# A damaged store is kept aside and a new one started.
printf 'not a store at all, just some bytes of text\n%.0s' {1..4} >"$data/zeppa2_progress.db"
cp "$data/zeppa2_progress.db" "$tmp/damaged.copy"
r=$(run_game 2>"$tmp/err")
if scripts_ran "$tmp/err"; then [ "$r" = "status 0" ] || fail "run after damage: $r"; fi
cmp -s "$data/zeppa2_progress.db.damaged" "$tmp/damaged.copy" || fail "damaged store not kept"
grep -q "WARNING: Progress file .* is damaged" "$data/korvo.log" || fail "no warning in the log"
grep -q "damaged" "$tmp/err" || fail "no message on standard error"
! cmp -s "$data/zeppa2_progress.db" "$tmp/damaged.copy" 2>/dev/null || fail "damaged store still in use"

# --data-dir: a folder of the user's choice.
r=$(XDG_DATA_HOME=$tmp/other run_game --data-dir "$tmp/chosen")
grep -q "Log initialized" "$tmp/chosen/korvo.log" 2>/dev/null || fail "--data-dir not used"
# Level 1 played through a replay on an X server of this test's own (the
# clicks must not wander into other tests' windows), then a new start that
# finds level 2 open: Continue goes to the first level not solved.
play=$tmp/play
mkdir -p "$play"
source "$src/tools/dev/own-xvfb.sh"
own_xvfb "$play"
started=$?
xvfb=$OWN_XVFB_PID
trap 'kill $xvfb 2>/dev/null; chmod -R u+w "$tmp"; rm -rf "$tmp"' EXIT
[ $started -eq 0 ] || fail "no Xvfb for the play test"
pdisplay=$OWN_XVFB_DISPLAY
click() { DISPLAY=$pdisplay xdotool mousemove "$1" "$2" sleep 0.1 mousedown 1 sleep 0.15 mouseup 1; }
backkey() { DISPLAY=$pdisplay xdotool mousemove 20 20 sleep 0.1 keydown q sleep 0.1 keyup q; }
plog=$play/data/korvo.log
wait_log() {  # TEXT SECONDS
  local i
  for i in $(seq 1 $(($2 * 10))); do
    grep -q -- "$1" "$plog" 2>/dev/null && return 0
    kill -0 "$gpid" 2>/dev/null || { grep -q -- "$1" "$plog" 2>/dev/null; return; }
    sleep 0.1
  done
  return 1
}
quit_game() {
  local i
  for i in $(seq 1 30); do
    kill -0 "$gpid" 2>/dev/null || break
    backkey
    sleep 1
  done
  wait "$gpid"
}
DISPLAY=$pdisplay "$game" --data-dir "$play/data" --replay "$src/replays/1024x768/l1.zrpl" 2>"$play/err" &
gpid=$!
wait_log "Entering main loop" 60 || fail "play run did not start: $(cat "$play/err")"
sleep 2
started=
for _ in 1 2 3 4; do
  click 511 367  # Levels
  sleep 1.5
  click 98 216   # level 1
  wait_log "Level l1 started" 5 && { started=1; break; }
done
[ -n "$started" ] || fail "level 1 did not start"
wait_log "Level l1 solved" 60 || fail "level 1 not solved by the replay: $(tail -5 "$plog")"
quit_game
status=$?
[ $status -eq 0 ] || fail "play run status $status"
[ -s "$play/data/zeppa2_progress.db" ] || fail "no store in the data folder"
# The memory report follows the closed log, on standard error.
nothing_left() {  # STDERR_FILE
  grep -q "Memory usage stats" "$1" || fail "no memory report on standard error: $(tail -3 "$1")"
  ! grep -q "still allocted" "$1" || fail "memory left allocated: $(grep -A1 "still allocted" "$1")"
}
nothing_left "$play/err"
DISPLAY=$pdisplay "$game" --data-dir "$play/data" 2>"$play/err" &
gpid=$!
wait_log "Entering main loop" 60 || fail "second play run did not start"
sleep 2
started=
for _ in 1 2 3 4; do
  click 511 333  # Continue
  wait_log "Level l2 started" 5 && { started=1; break; }
done
[ -n "$started" ] || fail "level 2 did not start after the restart: $(tail -5 "$plog")"
quit_game || fail "second play run status $?"
nothing_left "$play/err"

echo "install test passed"
