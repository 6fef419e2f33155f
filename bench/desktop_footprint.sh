#!/usr/bin/env bash
# The desktop application's start and idle footprint, under a virtual display:
#   - exec to the main window mapped (target 500 ms) and to its first screen painted: a band of
#     the page holds more than a few colours (the page's text), not only its background (target
#     1 s); both watched from the X server by build/first_paint_probe every 5 ms;
#   - PSS of norva, its WebKit processes and the brain-server stand-in after 10 s idle
#     (target under 200 MiB), and how many web processes serve the windows.
#   bench/desktop_footprint.sh [runs]      (default 3; needs xvfb-run and dbus-run-session)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
bin=${NORVA_BIN:-$PWD/build/norva}
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1440x900x24" dbus-run-session -- "$0" "$@"
fi

# shellcheck source=desktop-processes.sh
. bench/desktop-processes.sh  # the working folder is the project's, from the cd above

probe=${NORVA_PROBE:-$PWD/build/first_paint_probe}
for run in $(seq "$runs"); do
  home=$(mktemp -d /tmp/norva-footprint-XXXXXX)
  out=$home.probe
  # The probe starts norva and watches its window; it prints the pid, then each time as it comes.
  HOME=$home "$probe" "$bin" >"$out" 2>/dev/null &
  probe_pid=$!
  watch_probe "$out"
  web=$(for k in $kids; do cat "/proc/$k/comm"; done 2>/dev/null | grep -c WebProces || true)
  total=$(pss_kib "$pid" $kids)
  each=""
  for p in "$pid" $kids; do
    each="$each $(cat "/proc/$p/comm" 2>/dev/null) $(($(pss_kib "$p") / 1024))"
  done
  echo "run $run: main window mapped ${mapped:-never} ms (target 500), first screen painted" \
    "${painted:-never} ms (target 1000); idle PSS $((total / 1024)) MiB" \
    "(target < 200) over $((1 + $(echo "$kids" | grep -c . || true))) processes, ${web} web process(es):$each"
  kill "$pid" 2>/dev/null || true
  wait "$probe_pid" 2>/dev/null || true
  rm -rf "$home" "$out"
done
