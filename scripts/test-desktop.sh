#!/usr/bin/env bash
# The desktop shell's end-to-end test: the real `norva` under Xvfb and a private session bus,
# driven through WebKitWebDriver. Expects a desktop build in build/ (or NORVA_BIN).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
exec xvfb-run -a -s "-screen 0 1440x900x24" dbus-run-session -- node "$here/tests/desktop/run.mjs" "$@"
