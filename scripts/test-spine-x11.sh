#!/usr/bin/env bash
# Runs the make-room tests against a real X11 server (Xvfb, 1440x900, no window manager) and
# prints "N passed, N failed" last. Needs a built tree: cmake --build build
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
if [ ! -x "${NORVA_BIN:-build/norva}" ]; then
  echo "build/norva is missing: build the tree first" >&2
  echo "0 passed, 1 failed"
  exit 1
fi
out=$(mktemp)
xvfb-run -a -s "-screen 0 1440x900x24" node --test --test-concurrency=1 tests/desktop/makeroom_x11.mjs 2>&1 | tee "$out"
passed=$(sed -n 's/^# pass \([0-9]*\)$/\1/p' "$out" | tail -1)
failed=$(sed -n 's/^# fail \([0-9]*\)$/\1/p' "$out" | tail -1)
rm -f "$out"
passed=${passed:-0}
if [ -z "$failed" ]; then failed=1; fi
echo "$passed passed, $failed failed"
[ "$failed" = 0 ] && [ "$passed" -gt 0 ]
