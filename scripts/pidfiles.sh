# Sourced by the test-service scripts.
# failed_step SCRIPT COMMAND: set as the ERR trap, names the step that failed
# and prints the tail of the logs in $dir/log before the script exits, so that
# a test run never sees these services missing without a reason.
failed_step() {
  local status=$? script=$1 command=$2 log
  echo "$script: '$command' failed with status $status" >&2
  for log in "$dir"/log/*; do
    [[ -s "$log" ]] && { echo "--- $log" >&2; tail -n 20 "$log" >&2; }
  done
  return "$status"
}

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
