#!/usr/bin/env bash
# Soak run (not part of CI): ONE game process under an X server of its own
# plays a level's replay over and over for a while (start the level from the
# level select, let the replay win it, pause card -> Levels, start it again),
# while its resident memory and CPU use are sampled every 10 s. At the end it
# is asked to quit with the back key and must end with status 0 and nothing
# left allocated; resident memory may grow by at most 2 MiB after the first
# minute.
#   tools/dev/soak.sh [SECONDS] [GAME ARGUMENTS...]   (default 600 s)
# The game is build/release/zeppa (built here) or $ZEPPA; the replay is
# replays/1024x768/l1.zrpl or $SOAK_REPLAY (a level-1 replay: the loop starts
# the first tile of the level select). The figures end with a summary line.
set -uo pipefail
cd "$(dirname "$0")/../.."
secs=${1:-600}
shift || true
replay=${SOAK_REPLAY:-replays/1024x768/l1.zrpl}
if [ -n "${ZEPPA:-}" ]; then
  game=$ZEPPA
else
  source tools/build-env.sh
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVO_BUILD_TESTS=OFF \
    -DKORVO_BUILD_TOOLS=OFF "${launcher[@]}" >/dev/null || exit 1
  cmake --build build/release --target zeppa >/dev/null || { echo "build failed"; exit 1; }
  game=build/release/zeppa
fi
[ -x "$game" ] || { echo "no game at $game"; exit 1; }
[ -r "$replay" ] || { echo "no replay at $replay"; exit 1; }
level=$(basename "$replay" .zrpl)

work=$(mktemp -d)
xvfb= gpid= driver=
cleanup() {
  [ -n "$driver" ] && kill "$driver" 2>/dev/null
  [ -n "$gpid" ] && kill -TERM "$gpid" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  echo "files kept in $work"
  exit 1
}

# An X server of our own: the clicks must not reach other programs' windows.
source tools/dev/own-xvfb.sh
own_xvfb "$work"
started=$?
xvfb=$OWN_XVFB_PID
[ $started -eq 0 ] || fail "Xvfb did not start"
export DISPLAY=$OWN_XVFB_DISPLAY ALSOFT_DRIVERS=null
log=$work/data/korvo.log
"$game" --data-dir "$work/data" --replay "$replay" "$@" 2>"$work/stderr" &
gpid=$!

count() {
  local c
  c=$(grep -c -- "$1" "$log" 2>/dev/null)
  echo "${c:-0}"
}
wait_count() {  # TEXT AT-LEAST SECONDS
  local end=$((SECONDS + $3))
  while [ "$SECONDS" -le "$end" ]; do
    [ "$(count "$1")" -ge "$2" ] && return 0
    sleep 0.2
  done
  return 1
}
# Clicks and keys rest and hold long enough to be read in separate frames
# when the machine is busy.
click() { xdotool mousemove "$1" "$2" sleep 0.4 mousedown 1 sleep 0.4 mouseup 1; }
key() { xdotool keydown "$1" sleep 0.3 keyup "$1"; }
# The pause card is up: the four corners of its dark panel are dark.
paused() {
  import -window root "$work/shot.ppm" 2>/dev/null || return 1
  convert "$work/shot.ppm" -format \
    '%[pixel:p{370,270}] %[pixel:p{650,270}] %[pixel:p{370,500}] %[pixel:p{650,500}]' info: |
    tr -c '0-9\n' ' ' | awk '{ for (i = 1; i <= NF; i += 3) if ($i + $(i+1) + $(i+2) >= 300) exit 1 }'
}

wait_count "Entering main loop" 1 60 || fail "the game did not start: $(tail -3 "$work/stderr")"
sleep 2

# The player, at the positions of a 1024x768 screen. From the title: Levels,
# then level 1. After each attempt: Escape (the pause card), Levels, level 1.
# A lost click or key is made up for by steps that are harmless on the
# screens it can have left us on. Frames can be slow on a busy machine: the
# pause card is looked for on the screen before it is used.
wait_paused() {  # SECONDS
  local end=$((SECONDS + $1))
  while [ "$SECONDS" -le "$end" ]; do
    paused && return 0
    sleep 0.3
  done
  return 1
}
start_from_title() {
  local tries
  for tries in $(seq 1 10); do
    click 511 367 # title: Levels (on the level select: between two tiles)
    sleep 2
    click 98 216 # level select: level 1
    wait_count "Replay of level $level starts" 1 5 && return 0
  done
  return 1
}
note() { echo "$((SECONDS - t_start)) $*"; }
start_level() {  # N: the Nth start of the replay
  local tries
  for tries in $(seq 1 30); do
    if paused; then
      note "pause card: Levels, level 1"
      click 511 438
      sleep 2
      click 98 216
      wait_count "Replay of level $level starts" "$1" 3 && return 0
      continue
    fi
    note "Escape"
    key Escape # the field: the pause card
    wait_paused 4 && continue
    note "level 1" # the level select (or the card of a solved level)
    click 98 216
    wait_count "Replay of level $level starts" "$1" 3 && return 0
  done
  return 1
}
play() {
  local n=1
  start_from_title || return
  while :; do
    note "started $n"
    wait_count "Replay of level $level fed to its end" "$n" 120 || return
    wait_count "Level $level solved" "$n" 10
    note "fed to its end"
    sleep 3
    n=$((n + 1))
    start_level "$n" || return
  done
}
t_start=$SECONDS
play >"$work/player.log" 2>&1 &
driver=$!

hz=$(getconf CLK_TCK)
# Resident KiB per mapping (file name, [heap], [anon] ...), to see where
# memory grew.
maps() {
  awk '/^[0-9a-f]+-[0-9a-f]+ / { name = ($6 == "") ? "[anon]" : $6 }
       /^Rss:/ { kib[name] += $2 }
       END { for (n in kib) print n, kib[n] }' "/proc/$gpid/smaps" 2>/dev/null | LC_ALL=C sort
}
ticks() { awk '{print $14 + $15}' "/proc/$gpid/stat" 2>/dev/null; }
rss() { awk '/^VmRSS/ {print $2}' "/proc/$gpid/status" 2>/dev/null; }
start=$SECONDS
first_ticks=$(ticks)
prev_ticks=$first_ticks
base= rss_now= cpu_sum=0 samples=0
echo "seconds rss_kib cpu_percent wins"
for ((t = 0; t <= secs; t += 10)); do
  while [ $((SECONDS - start)) -lt "$t" ]; do sleep 0.2; done
  kill -0 "$gpid" 2>/dev/null || fail "the game ended early: $(tail -3 "$log")"
  rss_now=$(rss)
  now_ticks=$(ticks)
  cpu=0
  [ "$t" -gt 0 ] && cpu=$(((now_ticks - prev_ticks) * 100 / hz / 10))
  prev_ticks=$now_ticks
  echo "$t $rss_now $cpu $(count "Level $level solved")"
  [ "$t" -eq 60 ] && { base=$rss_now; maps >"$work/maps.60"; }
  maps >"$work/maps.end"
done
elapsed=$((SECONDS - start))
cpu_avg=$(((prev_ticks - first_ticks) * 100 / hz / (elapsed > 0 ? elapsed : 1)))
kill "$driver" 2>/dev/null
wait "$driver" 2>/dev/null
driver=

# Quit with the back key, as often as there are screens to leave.
for _ in $(seq 1 60); do
  kill -0 "$gpid" 2>/dev/null || break
  key q
  sleep 1
done
kill -0 "$gpid" 2>/dev/null && fail "the game did not quit on the back key"
wait "$gpid"
status=$?
gpid=

wins=$(count "Level $level solved")
starts=$(count "Replay of level $level starts")
growth=
[ -n "$base" ] && growth=$((rss_now - base))
echo "soak: ${secs} s, ${starts} replays of $level started, ${wins} won;" \
  "rss at 60 s ${base:-?} KiB, at end ${rss_now} KiB, growth ${growth:-?} KiB;" \
  "cpu ${cpu_avg} % on average; exit status ${status}"
[ "$status" -eq 0 ] || fail "exit status $status: $(tail -5 "$log")"
grep -q "still allocted" "$log" "$work/stderr" && fail "memory left allocated"
[ "$wins" -gt 0 ] || fail "no level won"
if [ -n "$growth" ] && [ "$growth" -gt 0 ]; then
  echo "growth by mapping (KiB):"
  LC_ALL=C join -a 2 -e 0 -o 0,1.2,2.2 "$work/maps.60" "$work/maps.end" |
    awk '$3 != $2 { printf "  %+d %s\n", $3 - $2, $1 }'
fi
if [ -n "$growth" ] && [ "$growth" -gt 2048 ]; then fail "memory grew by $growth KiB"; fi
rm -rf "$work"
echo "soak passed"
