# Sourced by the desktop benches: the memory of a set of processes and the processes under one.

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
