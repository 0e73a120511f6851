# Sourced by the test-service scripts.
# stop_pidfiles DIR: ends every process a DIR/*.pid file names, politely
# first, then for good after two seconds.
stop_pidfiles() {
  local pidfile pid
  for pidfile in "$1"/*.pid; do
    [[ -f "$pidfile" ]] || continue
    pid=$(cat "$pidfile")
    [[ -n "$pid" ]] && kill -TERM "$pid" 2>/dev/null || true
  done
  for pidfile in "$1"/*.pid; do
    [[ -f "$pidfile" ]] || continue
    pid=$(cat "$pidfile")
    [[ -n "$pid" ]] || continue
    for _ in $(seq 20); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
  done
}
