#!/usr/bin/env bash
# The desktop application's start beside its floor, under a virtual display: the same built
# interface in a bare WebKitGTK window (build/bare_webkit_window) that, like the application's
# main window, is shown before WebKit starts. Two starts are compared, each with its own floor:
#   - the brain server not up: norva with the stand-in not started, the bare window showing the
#     same screen from the interface's own test bridge ("down");
#   - a real start: norva starting the stand-in as a user's start does, the bare window showing
#     the screen of a brain server that is up (test bridge "ready") beside a bare Node.js server
#     started at the same moment (the stand-in's own floor, see bench/standin_start_bench.js).
# Runs alternate between norva and the bare window, so a change of load falls on both alike;
# each figure is the median over the runs:
#   - exec to the window mapped, and to its first screen painted (target <= 1.2x the bare window),
#     watched from the X server by build/first_paint_probe;
#   - PSS once the start's work is over, of the process and its web processes (target <= 1.1x),
#     and on a real start also with the stand-in beside the bare window with the bare server;
#   - processor time (user + system) over the next 20 s of idle, counted the same two ways
#     (target <= 1.1x): the timers and polls that run while nobody does anything.
# The start's work ends with the interface's report of the user's sources, sent a fixed delay
# after its first screen is ready (SOURCES_REPORT_DELAY_MS in ui/src/frame/MainRoot.tsx) and
# answered in tens of milliseconds: both programs are measured from that delay plus 5 s after
# their first paint, so the report falls before the idle window, never in it.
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

# The stand-in's floor: Node.js listening on loopback and answering, nothing else.
bare_server='require("node:http").createServer((q, s) => s.end("{}")).listen(0, "127.0.0.1")'

# One start of a program under the probe: "mapped painted pss_kib pss_with_server_kib cpu_ms
# cpu_with_server_ms" ("never" for a time not seen). $2: "down" (the brain server not started) or
# "up" (a real start).
idle_s=20
report_ms=$(sed -n 's/.*SOURCES_REPORT_DELAY_MS = \([0-9_]*\);.*/\1/p' ui/src/frame/MainRoot.tsx | tr -d _)
settle_s=$(((${report_ms:-20000} + 999) / 1000 + 5))
measure() {
  local program=$1 mode=$2 home out probe_pid pid mapped painted kids total server="" with
  home=$(mktemp -d /tmp/norva-beside-XXXXXX)
  out=$home.probe
  local -a env=(HOME="$home" NORVA_BARE_QUERY="testBridge=ready")
  if [ "$mode" = down ]; then
    env=(HOME="$home" NORVA_TOVAK_NODE=/nonexistent/norva-node
      NORVA_TOVAK_ENTRY=/nonexistent/server.js NORVA_BARE_QUERY="testBridge=down")
  elif [ "$program" = "$bare" ]; then
    node -e "$bare_server" &
    server=$!
  fi
  env "${env[@]}" "$probe" "$program" >"$out" 2>/dev/null &
  probe_pid=$!
  watch_probe "$out" "$settle_s"
  # Norva's own processes: itself and WebKit's under it, the stand-in (node) counted apart.
  local own="" node_pids=""
  for k in $kids; do
    if [ "$(cat "/proc/$k/comm" 2>/dev/null)" = node ]; then node_pids="$node_pids $k"; else own="$own $k"; fi
  done
  total=$(pss_kib "$pid" $own)
  # shellcheck disable=SC2086
  with=$((total + $(pss_kib $node_pids ${server:-})))
  local cpu0 cpu0_with cpu cpu_with
  # shellcheck disable=SC2086
  cpu0=$(cpu_ticks "$pid" $own)
  # shellcheck disable=SC2086
  cpu0_with=$(cpu_ticks $node_pids ${server:-})
  sleep "$idle_s"
  # shellcheck disable=SC2086
  cpu=$((($(cpu_ticks "$pid" $own) - cpu0) * 10))
  # shellcheck disable=SC2086
  cpu_with=$((cpu + ($(cpu_ticks $node_pids ${server:-}) - cpu0_with) * 10))
  kill "$pid" 2>/dev/null || true
  [ -n "$server" ] && kill "$server" 2>/dev/null
  wait "$probe_pid" 2>/dev/null || true
  [ -n "$server" ] && wait "$server" 2>/dev/null
  rm -rf "$home" "$out"
  echo "${mapped:-never} ${painted:-never} $total $with $cpu $cpu_with"
}

median() { sort -n | awk '{v[NR] = $1} END {print (NR ? v[int((NR + 1) / 2)] : "never")}'; }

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
    if (b == "never" || n == "never" || b == 0) { printf "%-44s norva %s, bare %s\n", name, n, b; exit }
    if (unit == "MiB") { b /= 1024; n /= 1024 }
    printf "%-44s %8.1f %s  bare %8.1f %s  %5.2fx (target <= %s)\n", name, n, unit, b, unit, n / b, target
  }'
}

for mode in down up; do
  declare -a bare_rows=() norva_rows=()
  for run in $(seq "$runs"); do
    bare_rows+=("$(measure "$bare" "$mode")")
    norva_rows+=("$(measure "$bin" "$mode")")
    echo "$mode run $run: bare ${bare_rows[-1]}; norva ${norva_rows[-1]} (mapped ms, painted ms," \
      "PSS KiB, with the server, idle CPU ms, with the server)"
  done
  load=$(cut -d' ' -f1 /proc/loadavg)
  if [ "$mode" = down ]; then
    echo "the brain server not up: medians over $runs runs each, load $load"
  else
    echo "a real start, the stand-in up: medians over $runs runs each, load $load"
  fi
  row "  window mapped" 1 ms 1.2x
  row "  first screen painted" 2 ms 1.2x
  row "  idle PSS (${settle_s} s after paint), norva and its web processes" 3 MiB 1.1x
  row "  CPU over ${idle_s} s idle, norva and its web processes" 5 ms 1.1x
  if [ "$mode" = up ]; then
    row "  idle PSS, with the stand-in (bare: + node)" 4 MiB 1.1x
    row "  CPU over ${idle_s} s idle, with the stand-in (bare: + node)" 6 ms 1.1x
  fi
done
