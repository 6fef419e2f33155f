#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds what Norva needs to run (the interface and the
# `norva` executable, not the tests) and starts it. Ctrl+C stops it and its brain server.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
"$here/scripts/build.sh" --app
exec "$here/build/norva" "$@"
