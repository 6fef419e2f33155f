#!/usr/bin/env bash
# Runs a GoogleTest program as a few shards side by side (each test makes its own temporary home
# and ports, so shards share nothing) and prints each shard's output once it has ended.
#   scripts/gtest-shards.sh PROGRAM [ARGS...]      NORVA_TEST_SHARDS (default 4) shards
set -uo pipefail
program=$1
shift
shards=${NORVA_TEST_SHARDS:-4}
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
pids=()
for ((i = 0; i < shards; i++)); do
  GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i "$program" "$@" >"$logs/$i" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || status=1
  echo "--- shard $((i + 1)) of $shards"
  cat "$logs/$i"
done
exit "$status"
