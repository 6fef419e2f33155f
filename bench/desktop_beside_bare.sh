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
#   - processor time over the next 60 s of idle (NORVA_IDLE_S), counted the same two ways
#     (target <= 1.1x): the timers and polls that run while nobody does anything. It is read to the
#     nanosecond from each process's CPU clock (bench/idle_counts.py), as are the wakeups of each
#     thread (its voluntary sleeps); the threads that woke most are listed after the figures.
# NORVA_BASE_BIN (with NORVA_BASE_ENTRY, the stand-in's server.js it starts) adds a previous build
# to each run, between the others; NORVA_BENCH_MODES picks the starts ("down up"). Every start
# gets a home and XDG folders of its own and looks for model servers on a port nothing listens
# on; a connection to a model server's usual port fails the bench.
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
# cpu_with_server_ms wakeups wakeups_with_server" ("never" for a time not seen). $2: "down" (the
# brain server not started) or "up" (a real start); $3: the label its threads are listed under.
idle_s=${NORVA_IDLE_S:-60}
report_ms=$(sed -n 's/.*SOURCES_REPORT_DELAY_MS = \([0-9_]*\);.*/\1/p' ui/src/frame/MainRoot.tsx | tr -d _)
settle_s=$(((${report_ms:-20000} + 999) / 1000 + 5))
threads_dir=$(mktemp -d /tmp/norva-beside-threads-XXXXXX)
# The model servers' usual ports: no start measured here may reach one this computer runs.
model_ports='^(11434|1234|8080|8000|1337)$'
measure() {
  local program=$1 mode=$2 label=$3 home out probe_pid pid mapped painted kids total server="" with
  home=$(mktemp -d /tmp/norva-beside-XXXXXX)
  out=$home.probe
  # The stand-in looks for model servers nowhere (a port nothing listens on), as the tests do.
  local -a env=(HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
    XDG_CACHE_HOME="$home/.cache" XDG_STATE_HOME="$home/.local/state"
    OLLAMA_HOST=http://127.0.0.1:9 NORVA_TEST_MODEL_PORTS=none NORVA_BARE_QUERY="testBridge=ready")
  if [ "$mode" = down ]; then
    env+=(NORVA_TOVAK_NODE=/nonexistent/norva-node NORVA_TOVAK_ENTRY=/nonexistent/server.js
      NORVA_BARE_QUERY="testBridge=down")
  elif [ "$program" = "$bare" ]; then
    node -e "$bare_server" &
    server=$!
  elif [ "$program" = "${base:-}" ] && [ -n "${base_entry:-}" ]; then
    env+=(NORVA_TOVAK_NODE="$(command -v node)" NORVA_TOVAK_ENTRY="$base_entry")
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
  local counts cpu cpu_with wakeups wakeups_with
  # shellcheck disable=SC2086
  counts=$(NORVA_IDLE_THREADS="$threads_dir/$label.$mode" python3 bench/idle_counts.py "$idle_s" \
    "$pid" $own -- $node_pids ${server:-})
  read -r cpu wakeups cpu_with wakeups_with <<<"$counts"
  cpu_with=$(awk -v a="$cpu" -v b="$cpu_with" 'BEGIN {printf "%.1f", (a + b) / 1e6}')
  cpu=$(awk -v a="$cpu" 'BEGIN {printf "%.1f", a / 1e6}')
  wakeups_with=$((wakeups + wakeups_with))
  # Connections open now from any of them to a model server's usual port.
  local ours reached
  ours=$(echo "$pid $own $node_pids" | tr -s ' ' '\n' | grep . | paste -sd'|')
  reached=$(ss -tnpH 2>/dev/null | awk -v re="$model_ports" '{n = split($5, a, ":")} a[n] ~ re' |
    grep -E "pid=($ours)," || true)
  if [ -n "$reached" ]; then
    echo "a model server's usual port was reached: $reached" >&2
    touch "$threads_dir/reached"
  fi
  kill "$pid" 2>/dev/null || true
  [ -n "$server" ] && kill "$server" 2>/dev/null
  wait "$probe_pid" 2>/dev/null || true
  [ -n "$server" ] && wait "$server" 2>/dev/null
  rm -rf "$home" "$out"
  echo "${mapped:-never} ${painted:-never} $total $with $cpu $cpu_with $wakeups $wakeups_with"
}

median() { sort -n | awk '{v[NR] = $1} END {print (NR ? v[int((NR + 1) / 2)] : "never")}'; }

column() {  # the median of field $1 over the rows given after it, runs that never got there left out
  local field=$1
  shift
  printf '%s\n' "$@" | awk -v f="$field" '$f != "never" {print $f}' | median
}

row() {  # name, field, unit, target: norva (and the previous build) beside the bare window
  local b n p=""
  b=$(column "$2" "${bare_rows[@]}")
  n=$(column "$2" "${norva_rows[@]}")
  [ -n "$base" ] && p=$(column "$2" "${base_rows[@]}")
  awk -v name="$1" -v b="$b" -v n="$n" -v p="$p" -v unit="$3" -v target="$4" 'BEGIN {
    if (b == "never" || n == "never" || b == 0) { printf "%-44s norva %s, bare %s\n", name, n, b; exit }
    d = unit == "ms" && b < 1000 ? 1 : 0
    if (unit == "MiB") { b /= 1024; n /= 1024; p = p == "" ? p : p / 1024; d = 1 }
    line = sprintf("%-44s %8.*f %s  bare %8.*f %s  %5.2fx", name, d, n, unit, d, b, unit, n / b)
    if (p != "" && p != "never") line = line sprintf("  (previous build %.*f %s, %.2fx)", d, p, unit, p / b)
    printf "%s (target <= %s)\n", line, target
  }'
}

# Who woke while idle: each thread's wakeups over the idle window, as a mean over the runs.
wakers() {  # label, mode
  local file=$threads_dir/$1.$2
  [ -f "$file" ] || return 0
  echo "  who wakes, $1 (mean wakeups per run over ${idle_s} s; processor time in ms):"
  awk -v runs="$runs" '{w[$2] += $3; t[$2] += $4} END {
    for (k in w) printf "    %7.1f %8.2f  %s\n", w[k] / runs, t[k] / runs / 1000, k
  }' "$file" | sort -rn | head -"${NORVA_WAKERS:-12}"
}

# A previous build beside this one, measured in the same runs: NORVA_BASE_BIN, and the stand-in it
# starts (NORVA_BASE_ENTRY, a server.js) when it is not this checkout's.
base=${NORVA_BASE_BIN:-}
base_entry=${NORVA_BASE_ENTRY:-}
for mode in ${NORVA_BENCH_MODES:-down up}; do
  declare -a bare_rows=() norva_rows=() base_rows=()
  for run in $(seq "$runs"); do
    bare_rows+=("$(measure "$bare" "$mode" bare)")
    norva_rows+=("$(measure "$bin" "$mode" norva)")
    line="$mode run $run: bare ${bare_rows[-1]}; norva ${norva_rows[-1]}"
    if [ -n "$base" ]; then
      base_rows+=("$(measure "$base" "$mode" previous)")
      line="$line; previous build ${base_rows[-1]}"
    fi
    echo "$line (mapped ms, painted ms, PSS KiB, with the server, idle CPU ms, with the server," \
      "idle wakeups, with the server)"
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
  row "  wakeups over ${idle_s} s idle, norva and its web processes" 7 "" -
  if [ "$mode" = up ]; then
    row "  idle PSS, with the stand-in (bare: + node)" 4 MiB 1.1x
    row "  CPU over ${idle_s} s idle, with the stand-in (bare: + node)" 6 ms 1.1x
    row "  wakeups over ${idle_s} s idle, with the stand-in (bare: + node)" 8 "" -
  fi
  for label in bare norva ${base:+previous}; do wakers "$label" "$mode"; done
done
if [ -e "$threads_dir/reached" ]; then
  rm -rf "$threads_dir"
  echo "these figures do not count: a start reached a model server (above)" >&2
  exit 1
fi
rm -rf "$threads_dir"
