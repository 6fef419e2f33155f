#!/usr/bin/env bash
# The desktop shell's end-to-end tests: the real `norva` under Xvfb and a private session bus,
# driven through WebKitWebDriver; then its platform services (updates, web requests, dropped
# files, monitors) from a temporary install tree. Expects a desktop build in build/ (or
# NORVA_BIN).
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
status=0
# A runtime folder of the run's own: without one, the sound client of the web views makes a
# pulse-* folder in the temporary folder and leaves it there.
runtime=$(mktemp -d "${TMPDIR:-/tmp}/norva-desktop-run-XXXXXX")
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR="$runtime"
for runner in run.mjs platform_services.mjs; do
  xvfb-run -a -s "-screen 0 1440x900x24" dbus-run-session -- node "$here/tests/desktop/$runner" "$@" || status=1
done
exit "$status"
