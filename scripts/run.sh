#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Norva and starts it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
"$here/scripts/build.sh"
if [ -x "$here/scripts/install-desktop-entry.sh" ]; then "$here/scripts/install-desktop-entry.sh"; fi
exec "$here/build/norva" "$@"
