# Sourced by the desktop benches: the memory of a set of processes, the processes under one, and
# what first_paint_probe saw of a start (processor time and wakeups: bench/idle_counts.py).

pss_kib() {  # sum of PSS over the given pids
  local total=0 pid v
  for pid in "$@"; do
    v=$(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0)
    total=$((total + ${v:-0}))
  done
  echo "$total"
}

descendants() {
  local pid=$1 child
  for child in $(pgrep -P "$pid" || true); do
    echo "$child"
    descendants "$child"
  done
}

# Reads the output file of a first_paint_probe run as it is written: sets `pid` (the program),
# `mapped` and `painted` (milliseconds, empty when not seen in 30 s), then, after $2 seconds idle
# (default 10), `kids` (the processes under the program).
watch_probe() {
  local out=$1 settle=${2:-10}
  pid=""
  for _ in $(seq 500); do
    pid=$(awk '/^pid / {print $2}' "$out" 2>/dev/null)
    [ -n "$pid" ] && break
    sleep 0.01
  done
  for _ in $(seq 3000); do
    grep -q '^painted ' "$out" && break
    sleep 0.01
  done
  mapped=$(awk '/^mapped / {print $2}' "$out")
  painted=$(awk '/^painted / {print $2}' "$out")
  sleep "$settle"
  kids=$(descendants "$pid")
}
