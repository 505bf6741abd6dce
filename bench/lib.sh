# Shared by the benchmark scripts (bash): stopping what they started, and a
# free port on loopback. The sourcing script sets `pids` and `work`, and its
# own `keep` flag ("1" keeps the work folder).

# Stops one process by its PID: SIGTERM, then SIGKILL after 20 seconds.
stop_pid() {
  local pid=$1
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 1 200); do
    kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null || true; return 0; }
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# Stops one process of `pids` and takes it off the list, so that the exit
# trap never signals a number the system has given to another process since.
stop_started() {
  local pid=$1 i
  stop_pid "$pid"
  for i in "${!pids[@]}"; do
    [[ ${pids[$i]} == "$pid" ]] && unset 'pids[i]'
  done
  pids=("${pids[@]}")
}

# Every process in `pids`, then the work folder unless `keep` is 1.
cleanup() {
  for pid in "${pids[@]}"; do stop_pid "$pid"; done
  if [[ ${keep:-0} != 1 ]]; then rm -rf "$work"; else echo "kept $work"; fi
}

free_port() {
  python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
