#!/usr/bin/env bash
# Installs what Norva needs on a fresh Debian 12 machine. Safe to run again:
# it only asks apt for packages that are missing, and npm only when the lock changed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
sudo_cmd=""
if [ "$(id -u)" != 0 ]; then sudo_cmd="sudo"; fi

wanted=()
while read -r pkg; do
  case "$pkg" in ''|'#'*) continue ;; esac
  wanted+=("$pkg")
done < "$here/scripts/packages.txt"
# One question to dpkg for them all: a start of Norva waits on it.
declare -A installed=()
while read -r pkg status; do
  if [ "$status" = installed ]; then installed[$pkg]=1; fi
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${wanted[@]}" 2>/dev/null)
missing=()
for pkg in "${wanted[@]}"; do
  if [ -z "${installed[$pkg]:-}" ]; then missing+=("$pkg"); fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  $sudo_cmd apt-get -o DPkg::Lock::Timeout=900 update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
fi
if ! command -v npm >/dev/null 2>&1; then
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get -o DPkg::Lock::Timeout=900 install -y -qq npm
fi

if [ -f "$here/ui/package-lock.json" ]; then
  stamp="$here/ui/node_modules/.norva-lock"
  if [ ! -f "$stamp" ] || ! cmp -s "$stamp" "$here/ui/package-lock.json"; then
    (cd "$here/ui" && npm ci --no-audit --no-fund)
    cp "$here/ui/package-lock.json" "$stamp"
  fi
fi

# The stand-in runs on Node's built-ins alone; its tests drive the MCP server with the MCP client
# library and run the real AI engine program (`claude`, its native build placed by the package's own
# install step) against a loopback stand-in of its model service: dev dependencies of tovak/package.json.
if [ -f "$here/tovak/package-lock.json" ]; then
  stamp="$here/tovak/node_modules/.norva-lock"
  if [ ! -f "$stamp" ] || ! cmp -s "$stamp" "$here/tovak/package-lock.json"; then
    (cd "$here/tovak" && npm ci --no-audit --no-fund)
    cp "$here/tovak/package-lock.json" "$stamp"
  fi
fi
