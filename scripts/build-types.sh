#!/usr/bin/env bash
# Configures and builds the core in each build type a user may pick (Release, RelWithDebInfo,
# Debug) with warnings as errors, so that no optimisation level's warning breaks a plain build.
# Expects scripts/setup.sh to have run.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
for type in Release RelWithDebInfo Debug; do
  dir="$here/build-types/$type"
  echo "=== core, $type"
  cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DNORVA_DESKTOP=OFF \
    -DNORVA_BENCH=OFF -DNORVA_WERROR=ON >/dev/null
  cmake --build "$dir" -j "$(nproc)" --target norva_core
done
