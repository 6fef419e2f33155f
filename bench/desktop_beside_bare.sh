#!/usr/bin/env bash
# The desktop application's start beside its floor, under a virtual display: the same built
# interface in a bare WebKitGTK window (build/bare_webkit_window). Both show the screen of a brain
# server that is not up: norva with the stand-in not started, the bare window from the interface's
# own test bridge ("down"). Runs alternate between the two, so a change of load falls on both
# alike; each figure is the median over the runs:
#   - exec to the window mapped, and to its first screen painted (target <= 1.2x the bare window),
#     watched from the X server by build/first_paint_probe;
#   - PSS of the process and its web processes after 10 s idle, the brain-server stand-in not
#     started (target <= 1.1x).
#   bench/desktop_beside_bare.sh [runs]      (default 3; needs xvfb-run and dbus-run-session)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
bin=${NORVA_BIN:-$PWD/build/norva}
bare=${NORVA_BARE:-$PWD/build/bare_webkit_window}
probe=${NORVA_PROBE:-$PWD/build/first_paint_probe}
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1440x900x24" dbus-run-session -- "$0" "$@"
fi

# shellcheck source=desktop-processes.sh
. bench/desktop-processes.sh  # the working folder is the project's, from the cd above

# One start of a program under the probe: "mapped painted pss_kib" ("never" for a time not seen).
measure() {
  local program=$1 home out probe_pid pid mapped painted kids total
  home=$(mktemp -d /tmp/norva-beside-XXXXXX)
  out=$home.probe
  HOME=$home NORVA_TOVAK_NODE=/nonexistent/norva-node NORVA_TOVAK_ENTRY=/nonexistent/server.js \
    NORVA_BARE_QUERY="testBridge=down" "$probe" "$program" >"$out" 2>/dev/null &
  probe_pid=$!
  watch_probe "$out"
  total=$(pss_kib "$pid" $kids)
  kill "$pid" 2>/dev/null || true
  wait "$probe_pid" 2>/dev/null || true
  rm -rf "$home" "$out"
  echo "${mapped:-never} ${painted:-never} $total"
}

median() { sort -n | awk '{v[NR] = $1} END {print (NR ? v[int((NR + 1) / 2)] : "never")}'; }

declare -a bare_rows norva_rows
for run in $(seq "$runs"); do
  bare_rows+=("$(measure "$bare")")
  norva_rows+=("$(measure "$bin")")
  echo "run $run: bare ${bare_rows[-1]}; norva ${norva_rows[-1]} (mapped ms, painted ms, PSS KiB)"
done

column() {  # the median of field $1 over the rows given after it, runs that never got there left out
  local field=$1
  shift
  printf '%s\n' "$@" | awk -v f="$field" '$f != "never" {print $f}' | median
}

row() {  # name, field, unit, target
  local b n
  b=$(column "$2" "${bare_rows[@]}")
  n=$(column "$2" "${norva_rows[@]}")
  awk -v name="$1" -v b="$b" -v n="$n" -v unit="$3" -v target="$4" 'BEGIN {
    if (b == "never" || n == "never" || b == 0) { printf "%-34s norva %s, bare %s\n", name, n, b; exit }
    if (unit == "MiB") { b /= 1024; n /= 1024 }
    printf "%-34s %8.1f %s  bare %8.1f %s  %5.2fx (target <= %s)\n", name, n, unit, b, unit, n / b, target
  }'
}

load=$(cut -d' ' -f1 /proc/loadavg)
echo "medians over $runs runs each, load $load"
row "window mapped" 1 ms 1.2x
row "first screen painted" 2 ms 1.2x
row "idle PSS, without the stand-in" 3 MiB 1.1x
