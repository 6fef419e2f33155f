#!/usr/bin/env bash
# Configures and builds the core in each build type a user may pick with warnings as errors, so that
# no optimisation level's warning breaks a plain build. RelWithDebInfo (build/) and Debug (build-asan/,
# with the sanitizers) are built with warnings as errors by scripts/build.sh in every test run, so
# only the types it does not build are built here, each folder as one unit (the fewest units).
# Expects scripts/setup.sh to have run.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
for type in Release; do
  dir="$here/build-types/$type"
  echo "=== core, $type"
  cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DNORVA_DESKTOP=OFF \
    -DNORVA_BENCH=OFF -DNORVA_WERROR=ON -DNORVA_UNITY_CHUNK=0 >/dev/null
  cmake --build "$dir" -j "$(nproc)" --target norva_core
done
