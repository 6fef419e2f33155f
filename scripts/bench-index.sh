#!/usr/bin/env bash
# The notes-index benchmarks on generated vaults shaped like a user's (bench/vault_corpus.py):
# the in-process figures of index_bench and index_floor_bench (CPU, wall time and memory beside
# one rg -j1 pass), then the figures measured from outside through
# `norva --ipc-stdio --headless` (bench/index_vault.py), each beside its floor (rg -j1, a plain
# read of the notes, SQLite FTS5 through Python's standard library).
#   scripts/bench-index.sh [notes...]      (default: 1000 5000 50000)
set -euo pipefail
cd "$(dirname "$0")/.."
command -v rg >/dev/null || { echo "ripgrep (rg) is needed for the comparison" >&2; exit 1; }
cmake -S . -B build -G Ninja -DNORVA_BENCH=ON >/dev/null
cmake --build build --target index_bench index_floor_bench norva -- -j4 >/dev/null
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1000 5000 50000)
# The vaults go in a new folder of their own, removed at the end: two runs never share one.
work=$(mktemp -d "${TMPDIR:-/tmp}/norva-index-vault-XXXXXX")
trap 'rm -rf "$work"' EXIT
for n in "${counts[@]}"; do
  echo "== ${n} notes, in process =="
  mkdir -p "$work/home-$n"
  python3 bench/vault_corpus.py "$n" "$work/home-$n/vault"
  ./build/index_bench --corpus="$work/home-$n" --benchmark_color=false
  ./build/index_floor_bench --corpus="$work/home-$n"
  echo
done
echo "== from outside =="
python3 bench/index_vault.py --norva build/norva --notes "${counts[@]}" --work "$work"
