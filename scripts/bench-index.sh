#!/usr/bin/env bash
# Builds and runs the notes-index benchmark on generated vaults of 5,000 and 50,000 notes, and
# prints the warm index build beside `rg -j1 -c '\[\['` over the same folder, as a ratio.
#   scripts/bench-index.sh [notes...]      (default: 5000 50000)
set -euo pipefail
cd "$(dirname "$0")/.."
command -v rg >/dev/null || { echo "ripgrep (rg) is needed for the comparison" >&2; exit 1; }
cmake -S . -B build -G Ninja -DNORVA_DESKTOP=OFF -DNORVA_BENCH=ON >/dev/null
cmake --build build --target index_bench -- -j4 >/dev/null
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(5000 50000)
for n in "${counts[@]}"; do
  echo "== ${n} notes =="
  ./build/index_bench --notes="$n" --benchmark_color=false
  echo
done
