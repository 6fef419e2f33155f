#!/usr/bin/env bash
# Configures and builds Norva into build/ (and, with --sanitize, the ASan + UBSan unit tests into
# build-asan/). With --app only what `norva` needs to run: the interface and the executable;
# without it every target, the tests and benchmarks included. Expects scripts/setup.sh to have run.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
jobs=$(nproc)
# The project's own builds treat compiler warnings as errors (the CMake option's default here).
export NORVA_WERROR=ON
if [ "${1:-}" = "--sanitize" ]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNORVA_SANITIZE=ON \
    -DNORVA_DESKTOP=OFF -DNORVA_BENCH=OFF >/dev/null
  cmake --build build-asan -j "$jobs" --target norva_tests norva
  exit 0
fi
targets=()
if [ "${1:-}" = "--app" ]; then targets=(--target norva); fi
if [ -f ui/package.json ]; then
  (cd ui && npm run --silent build)
fi
cmake -S . -B build -G Ninja -DNORVA_DESKTOP=ON -DNORVA_SANITIZE=OFF >/dev/null
cmake --build build -j "$jobs" "${targets[@]}"
