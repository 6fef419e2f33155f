#!/usr/bin/env bash
# The desktop application's start and idle footprint, under a virtual display:
#   - exec to the main window mapped (polled with xdotool every 10 ms; target 500 ms);
#   - exec to its first screen painted: the page's part of the window, grabbed again and again,
#     holds more than a few colours (the page's text), not only its background (target 1 s);
#   - PSS of norva, its WebKit processes and the brain-server stand-in after 10 s idle
#     (target under 200 MiB), and how many web processes serve the windows.
#   bench/desktop_footprint.sh [runs]      (default 3; needs xvfb-run, dbus-run-session, xdotool)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
bin=${NORVA_BIN:-$PWD/build/norva}
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1440x900x24" dbus-run-session -- "$0" "$@"
fi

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

for run in $(seq "$runs"); do
  home=$(mktemp -d /tmp/norva-footprint-XXXXXX)
  start=$(date +%s%N)
  HOME=$home "$bin" >/dev/null 2>&1 &
  pid=$!
  mapped="" painted="" wid=""
  for _ in $(seq 1000); do
    if wid=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1) && [ -n "$wid" ]; then
      mapped=$((($(date +%s%N) - start) / 1000000))
      break
    fi
    sleep 0.01
  done
  if [ -n "$wid" ]; then
    for _ in $(seq 500); do
      # A band of the page below the menu bar and the title bar; a grab takes about 0.1 s.
      colours=$(import -window "$wid" -crop 1240x320+0+80 -format '%k' info: 2>/dev/null ||
        echo 0)
      if [ "${colours:-0}" -gt 8 ]; then
        painted=$((($(date +%s%N) - start) / 1000000))
        break
      fi
    done
  fi
  sleep 10
  kids=$(descendants "$pid")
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
  wait "$pid" 2>/dev/null || true
  rm -rf "$home"
done
