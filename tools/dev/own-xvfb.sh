# Sourced by scripts that drive the game with xdotool. Starts an X server of
# the caller's own, so its clicks and keys reach only the windows on it:
#   own_xvfb FOLDER [WIDTHxHEIGHT]     (default 1024x768)
# Sets OWN_XVFB_PID at once (for the caller's clean-up) and OWN_XVFB_DISPLAY
# (":N") once the server is ready; returns 1 when it is not ready within 10 s
# or ended before (the server's own messages are in FOLDER/xvfb.log).
own_xvfb() {
  local dir=$1 size=${2:-1024x768} i
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$dir/display" \
    >"$dir/xvfb.log" 2>&1 &
  OWN_XVFB_PID=$!
  for i in $(seq 1 100); do
    [ -s "$dir/display" ] && break
    kill -0 "$OWN_XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  [ -s "$dir/display" ] || return 1
  OWN_XVFB_DISPLAY=:$(head -1 "$dir/display")
}
