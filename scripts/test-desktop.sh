#!/usr/bin/env bash
# The desktop shell's end-to-end tests: the real `norva` under Xvfb and a private session bus,
# driven through WebKitWebDriver; then its platform services (updates, web requests, dropped
# files, monitors) from a temporary install tree. Expects a desktop build in build/ (or
# NORVA_BIN).
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
status=0
for runner in run.mjs platform_services.mjs; do
  xvfb-run -a -s "-screen 0 1440x900x24" dbus-run-session -- node "$here/tests/desktop/$runner" "$@" || status=1
done
exit "$status"
