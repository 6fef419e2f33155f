#!/usr/bin/env bash
# Configures and builds Norva into build/ (and, with --sanitize, only the ASan + UBSan unit tests
# into build-asan/: the other suites drive the executable of build/). With --app only what `norva`
# needs to run: the interface and the executable; without it every target, the tests and
# benchmarks included. Expects scripts/setup.sh to have run.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
jobs=$(nproc)
# The project's own builds treat compiler warnings as errors (the CMake option's default here).
export NORVA_WERROR=ON
# Debug information as line tables only: a sanitizer's report, a debugger's backtrace and the crash
# log still name each function, file and line, and compiling takes about a quarter less.
line_tables=(-DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
if [ "${1:-}" = "--sanitize" ]; then
  # Each folder as one unit: a fifth less work than a few files at a time, and the check that every
  # folder still compiles whole.
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNORVA_SANITIZE=ON \
    -DNORVA_DESKTOP=OFF -DNORVA_BENCH=OFF -DNORVA_UNITY_CHUNK=0 "${line_tables[@]}" >/dev/null
  cmake --build build-asan -j "$jobs" --target norva_tests
  exit 0
fi
targets=()
if [ "${1:-}" = "--app" ]; then targets=(--target norva); fi

# The interface's sources, with the tables its typed calls are generated from and its locked
# dependencies, as one hash.
ui_sources_hash() {
  {
    find ui -path ui/node_modules -prune -o -path ui/dist -prune -o -path ui/test-artifacts -prune \
      -o -path ui/src/api/commands -prune -o -path ui/e2e -prune -o -type f -print0
    printf '%s\0' src/ipc/command_table.json tovak/lib/bots-routes.json ui/package-lock.json
  } | sort -z | xargs -0 sha256sum | sha256sum | cut -d' ' -f1
}
if [ -f ui/package.json ]; then
  # The interface is built again only when its sources changed since its last build (a minute
  # of work); its generated calls are written every time, since the checks read them.
  stamp=build/ui-sources.sha256
  hash=$(ui_sources_hash)
  if [ -f ui/dist/index.html ] && [ "$(cat "$stamp" 2>/dev/null)" = "$hash" ]; then
    (cd ui && node scripts/gen-commands.mjs)
  else
    rm -f "$stamp"
    # The bundle only: its type check is a test of its own (scripts/test.sh).
    (cd ui && node scripts/gen-commands.mjs && npx --no-install vite build)
    mkdir -p build
    echo "$hash" >"$stamp"
  fi
fi
# Configured once with these options; later builds leave it to ninja, which configures again when
# a CMake file changed.
configured() { grep -qx "$1" build/CMakeCache.txt 2>/dev/null; }
if [ ! -f build/build.ninja ] || ! configured NORVA_DESKTOP:BOOL=ON || ! configured NORVA_SANITIZE:BOOL=OFF \
  || ! configured NORVA_WERROR:BOOL=ON; then
  cmake -S . -B build -G Ninja -DNORVA_DESKTOP=ON -DNORVA_SANITIZE=OFF "${line_tables[@]}" >/dev/null
fi
cmake --build build -j "$jobs" "${targets[@]}"
