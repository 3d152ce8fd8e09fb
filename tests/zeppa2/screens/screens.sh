#!/usr/bin/env bash
# Walks every screen of the real game with real clicks and keys under a
# private X server and keeps a screenshot of each.
#
#   screens.sh CLASS ZEPPA SCREEN_WATCH SOURCE_DIR OUT_DIR
#
# CLASS is "768p" (a 1024 x 768 display, the large layout) or "320p" (the
# 480 x 320 layout forced by "-iphone" on a display of that size), or
# "editor" (the large layout started with "-e": the level editor over level
# 1, saved as 768p/editor.png).
# The game runs in a scratch folder holding links to SOURCE_DIR's
# zeppa2_scripts/ and zeppa2_assets/ (its game folder), with HOME and
# XDG_DATA_HOME inside it, so it starts with a fresh progress store. The walk:
#
#   title -> levels -> hint card (level 1's first start) -> game (Return)
#         -> pause card (Escape) -> title
#         -> achievements -> title -> options -> title
#   back key: levels over the title, "q" slides back to the title with the
#   game still running, "q" on the title ends it with status 0 and nothing
#   left allocated.
#
# Each screen is saved as OUT_DIR/CLASS/NAME.png. A screen fails the test when
# it is blank (a handful of colours) or does not differ from the screen before
# it (the click that should have left that screen did nothing). Screens are
# waited for by looking again and again (screen_watch): first until the
# picture moves away from the one before, then until it holds still (the
# slide transition has ended).
set -euo pipefail

class=$1
zeppa=$2
watcher=$3
source_dir=$4
out_dir=$5/$class
if [ "$class" = editor ]; then out_dir=$5/768p; fi

case "$class" in
  768p) size=1024x768 switches=() ;;
  320p) size=480x320 switches=(-iphone) ;;
  editor) size=1024x768 switches=(-e) ;;
  *)
    echo "unknown class $class" >&2
    exit 2
    ;;
esac
width=${size%x*}
height=${size#*x}
pixels=$((width * height))

# A picture with this few colours is blank; a screen differs from the one
# before it in more pixels than this (the threshold screen_watch uses).
min_colours=16
changed_min=$((pixels * 15 / 10000))

tmp=$(mktemp -d)
xvfb_pid=
game_pid=
cleanup() {
  if [ -n "$game_pid" ] && kill -0 "$game_pid" 2>/dev/null; then
    kill -9 "$game_pid" 2>/dev/null || true
    wait "$game_pid" 2>/dev/null || true
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT

run=$tmp/run
mkdir -p "$run" "$tmp/home/data" "$out_dir"
if [ "$class" = editor ]; then
  rm -f "$out_dir/editor.png"
else
  rm -f "$out_dir"/{title,levels,hint,game,pause,achievements,options}.png
fi
ln -s "$source_dir/zeppa2_scripts" "$run/zeppa2_scripts"
ln -s "$source_dir/zeppa2_assets" "$run/zeppa2_assets"
# The game's per-user files (log, progress) stay inside the scratch folder.
export HOME=$tmp/home XDG_DATA_HOME=$tmp/home/data
export ALSOFT_DRIVERS=null
# In a sanitizer build the game's own heap is checked by its tracked allocator
# at exit; the X and GL libraries it loads and unloads leave blocks the leak
# checker cannot name.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"

# The game's log: in the folder it runs from, or in its per-user data folder.
logs() {
  local log
  for log in "$run/korvo.log" "$XDG_DATA_HOME/zeppa/korvo.log"; do
    if [ -f "$log" ]; then echo "$log"; fi
  done
}
# in_log TEXT: whether a log holds TEXT
in_log() {
  local log
  for log in $(logs); do
    if grep -qF "$1" "$log"; then return 0; fi
  done
  return 1
}

fail() {
  local log
  echo "FAIL ($class): $*" >&2
  for log in $(logs); do
    echo "--- tail of $log" >&2
    grep -v "gui_state is being used" "$log" | tail -n 30 >&2
  done
  if [ -f "$tmp/out" ]; then
    echo "--- game output" >&2
    tail -n 30 "$tmp/out" >&2
  fi
  exit 1
}

# A private X server, started by the scripts' one helper.
source "$source_dir/tools/dev/own-xvfb.sh"
start_x() {
  local ok=0
  own_xvfb "$tmp" "$size" || ok=$?
  xvfb_pid=$OWN_XVFB_PID
  if [ "$ok" -ne 0 ]; then
    cat "$tmp/xvfb.log" >&2
    fail "Xvfb did not start"
  fi
  DISPLAY=$OWN_XVFB_DISPLAY
  export DISPLAY
}

alive() { kill -0 "$game_pid" 2>/dev/null; }

# watch change|still ...: waits for the screen (see screen_watch.cpp); fails
# the test with WHAT when it does not come or the game ends.
watch() {
  local what=$1 status=0
  shift
  "$watcher" "$@" "$game_pid" 2>>"$tmp/watch.log" || status=$?
  case $status in
    0) ;;
    3) fail "the game ended instead of showing $what" ;;
    *) fail "$what: $(tail -n 1 "$tmp/watch.log")" ;;
  esac
}

differ() { "$watcher" differ "$1" "$2"; }
colours() { "$watcher" colours "$1"; }

# Starts the game and waits for a picture that holds still and is not blank.
# A window that could not be opened at all is tried again: SDL's start on a
# new display fails now and then, which is not what this test looks at.
start_game() {
  local status deadline
  for _ in 1 2 3 4 5; do
    rm -f "$run/korvo.log" "$XDG_DATA_HOME/zeppa/korvo.log"
    (cd "$run" && exec "$zeppa" --game-dir "$run" "${switches[@]}") >"$tmp/out" 2>&1 &
    game_pid=$!
    # the window shows a plain colour while the game loads
    deadline=$((SECONDS + 60))
    while [ "$SECONDS" -lt "$deadline" ]; do
      status=0
      "$watcher" still "$tmp/first.ppm" "$game_pid" 2>>"$tmp/watch.log" || status=$?
      [ "$status" -eq 0 ] || break
      if [ "$(colours "$tmp/first.ppm")" -gt "$min_colours" ]; then return; fi
    done
    if alive; then fail "the game shows no picture"; fi
    wait "$game_pid" || true
    if ! in_log "Unable to initialize SDL"; then break; fi
    sleep 0.5
  done
  fail "the game ended at start"
}

# The pointer rests on the right edge, where no screen has a widget, so the
# saved pictures show no hover highlight.
rest_pointer() { xdotool mousemove $((width - 1)) $((height / 2)); }

# Holds the button long enough for a frame to see it (a press and release
# within one frame is lost).
click() { xdotool mousemove "$1" "$2" mousedown 1 sleep 0.2 mouseup 1; }
key() { xdotool mousemove $((width - 1)) $((height / 2)) keydown "$1" sleep 0.2 keyup "$1"; }

last=""
# reach NAME [ACTION...]: does ACTION (a click or a key), waits for the screen
# it leads to and checks it; the picture is left in $tmp/NAME.ppm. save does
# the same and keeps the picture.
reach() {
  local name=$1 status=0 d c
  shift
  if [ $# -gt 0 ]; then
    "$@"
    "$watcher" change "$last" "$tmp/now.ppm" "$game_pid" 10 2>>"$tmp/watch.log" || status=$?
    if [ "$status" -eq 1 ]; then
      # A frame of a heavily loaded machine can outlast the held button or
      # key, and the game never sees it: one more try.
      echo "$class: $name: nothing happened, trying again"
      "$@"
    elif [ "$status" -eq 3 ]; then
      fail "the game ended instead of showing $name"
    fi
  fi
  if [ $# -eq 0 ] || [ "$status" -ne 0 ]; then
    watch "$name (the screen stayed as it was)" change "$last" "$tmp/now.ppm"
  fi
  rest_pointer
  watch "$name (never held still)" still "$tmp/$name.ppm"
  c=$(colours "$tmp/$name.ppm")
  [ "$c" -gt "$min_colours" ] || fail "$name is blank ($c colours)"
  d=$(differ "$last" "$tmp/$name.ppm")
  [ "$d" -gt "$changed_min" ] || fail "$name looks like the screen before it ($d pixels differ)"
  echo "$class: $name: $c colours, $d pixels differ from the screen before (at ${SECONDS}s)"
  last=$tmp/$name.ppm
}
save() {
  reach "$@"
  convert "$tmp/$1.ppm" "$out_dir/$1.png"
}

# Presses the back key on the last screen and waits for the game to end;
# checks its exit status, the memory report and the GUI's state slots.
quit_game() {
  local status=0
  for _ in 1 2; do
    key q
    for _ in $(seq 100); do
      alive || break
      sleep 0.1
    done
    alive || break
  done
  if alive; then fail "the game did not end"; fi
  wait "$game_pid" || status=$?
  game_pid=
  [ "$status" -eq 0 ] || fail "the game ended with status $status"
  [ -n "$(logs)" ] || fail "no korvo.log"
  in_log "INFO: Log closed" || fail "the log was not closed"
  # The memory report follows the closed log: on standard error, in the output file.
  grep -q "Total allocations" "$tmp/out" || fail "no memory report"
  if grep -q "Bytes still allocted" "$tmp/out"; then
    fail "memory left allocated at exit"
  fi
  # sliding screens draw their widgets without taking GUI state slots
  if in_log "gui_state is being used"; then fail "the GUI ran short of state slots"; fi
  echo "$class: the game ended with status 0, nothing left allocated, no GUI slot warning"
}

# Where the buttons are (the layouts of zeppa2_scripts/; buttons are 128 x 24
# at every class, the rest is scaled by one half on the small layout).
if [ "$width" -eq 480 ]; then
  title_levels=(240 175) title_achievements=(240 204) title_options=(240 233)
  back=(71 301) level1=(33 76) pause_title=(240 223)
else
  title_levels=(512 368) title_achievements=(512 402) title_options=(512 436)
  back=(78 742) level1=(98 216) pause_title=(512 475)
  # the editor's bar: eight kinds, then Play, Save, Clear and Back
  editor_back=(854 732)
fi

start_x
rest_pointer
start_game
last=$tmp/blank.ppm
printf 'P6\n%d %d\n255\n' "$width" "$height" >"$last"
head -c $((width * height * 3)) /dev/zero >>"$last"

if [ "$class" = editor ]; then
  reach title
  reach levels click "${title_levels[@]}"
  reach hint click "${level1[@]}"
  reach game key Return
  save editor key e
  reach game_again click "${editor_back[@]}"
  # back from the field to the levels, the title, and out
  reach levels_again key q
  reach title_again key q
  quit_game
  exit 0
fi

save title
save levels click "${title_levels[@]}"
# level 1's first start shows its hint card; a key closes it
save hint click "${level1[@]}"
save game key Return
save pause key Escape
reach title_again click "${pause_title[@]}"
save achievements click "${title_achievements[@]}"
reach title_from_achievements click "${back[@]}"
save options click "${title_options[@]}"
reach title_from_options click "${back[@]}"

# The back key: with the levels over the title it slides back to the title
# and the game goes on; on the title alone it ends the game.
reach levels_again click "${title_levels[@]}"
reach back_to_title key q
alive || fail "the back key with two screens ended the game"
quit_game
