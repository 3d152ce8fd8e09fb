#!/usr/bin/env bash
# Soak run (not part of CI): runs the game under Xvfb for a while, sampling
# its resident memory and CPU use every 10 s, then asks it to quit and checks
# that it ended with status 0 and nothing left allocated. Resident memory may
# grow by at most 2 MiB after the first minute.
#   tools/soak.sh [SECONDS] [GAME ARGUMENTS...]   (default 600 s)
# Replays, once the game takes them: tools/soak.sh 600 --replay FILE
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-600}
shift || true
game=${ZEPPA:-build/release/zeppa}
[ -x "$game" ] || { echo "build the game first ($game)"; exit 1; }
work=$(mktemp -d)
export XDG_DATA_HOME=$work ALSOFT_DRIVERS=null
xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp -noreset" "$game" "$@" 2>"$work/stderr" &
runner=$!
pid=
for _ in $(seq 1 50); do
  pid=$(pgrep -n -P "$runner" -x zeppa || pgrep -n -f "^$game" || true)
  [ -n "$pid" ] && break
  sleep 0.2
done
[ -n "$pid" ] || { echo "the game did not start"; cat "$work/stderr"; exit 1; }
hz=$(getconf CLK_TCK)
base=
echo "seconds rss_kib cpu_percent"
prev_ticks=0
for ((t = 0; t <= secs; t += 10)); do
  kill -0 "$pid" 2>/dev/null || { echo "the game ended early"; break; }
  rss=$(awk '/^VmRSS/ {print $2}' /proc/$pid/status)
  ticks=$(awk '{print $14 + $15}' /proc/$pid/stat)
  cpu=$(( (ticks - prev_ticks) * 100 / hz / 10 ))
  prev_ticks=$ticks
  echo "$t $rss $cpu"
  [ "$t" -eq 60 ] && base=$rss
  [ "$t" -lt "$secs" ] && sleep 10
done
kill -TERM "$pid" 2>/dev/null || true
wait "$runner" && status=0 || status=$?
echo "exit status $status"
log=$work/zeppa/korvo.log
if [ -n "$base" ]; then
  growth=$((rss - base))
  echo "rss growth after the first minute: ${growth} KiB"
  [ "$growth" -le 2048 ] || { echo "FAIL: memory grew"; exit 1; }
fi
if grep -q "still allocted" "$work/stderr" "$log" 2>/dev/null; then
  echo "FAIL: memory left allocated"; exit 1
fi
[ "$status" -eq 0 ] || { echo "FAIL: exit status $status"; tail -5 "$log"; exit 1; }
rm -rf "$work"
echo "soak passed"
