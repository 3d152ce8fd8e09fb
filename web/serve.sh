# Sourced by the browser build's scripts (tools/web.sh, web/bench/frames.sh).
#   web_puppeteer CACHE   puppeteer-core from npm into CACHE/node when missing
#                         (never into the repository); sets WEB_NODE_PATH
#   web_serve FOLDER WHO  serves FOLDER on 127.0.0.1 at a free port until the
#                         caller exits; sets WEB_PORT, or ends the caller with
#                         "WHO: the local server did not start"
web_puppeteer() {
  local node_dir=$1/node
  if [ ! -f "$node_dir/node_modules/puppeteer-core/package.json" ]; then
    echo "Installing puppeteer-core into $node_dir"
    mkdir -p "$node_dir"
    (cd "$node_dir" && npm install --no-audit --no-fund --silent puppeteer-core@26.2.0 >/dev/null)
  fi
  WEB_NODE_PATH=$node_dir/node_modules
}

web_serve() {
  WEB_SERVER_LOG=$(mktemp)
  python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$1" >"$WEB_SERVER_LOG" 2>&1 &
  WEB_SERVER=$!
  trap 'kill $WEB_SERVER 2>/dev/null || true; rm -f "$WEB_SERVER_LOG"' EXIT
  WEB_PORT=""
  for _ in $(seq 100); do
    WEB_PORT=$(sed -n 's/.* port \([0-9]*\).*/\1/p' "$WEB_SERVER_LOG" | head -1)
    [ -n "$WEB_PORT" ] && return 0
    sleep 0.1
  done
  echo "$2: the local server did not start" >&2
  cat "$WEB_SERVER_LOG" >&2
  exit 1
}
