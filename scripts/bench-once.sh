#!/usr/bin/env bash
# Every built benchmark and probe, once, at its smallest size: no figure is read here, only that
# each still runs to its end (exit 0), so a bench broken by a change is seen when it is made and
# not when someone next measures. Each command runs with a temporary folder of its own (TMPDIR, and
# $work for the folders it is handed), removed after it, so that no two runs share a folder.
# The stand-in's benches (bench/*.js) run in tovak/test/benches.test.js, local_ai_bench in
# tests/e2e/local_ai_bench.test.mjs.
#   scripts/bench-once.sh      (after scripts/build.sh; the desktop ones need xvfb-run)
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
build=$PWD/build
# Google Benchmark's own least time a benchmark is run for, where the bench sets none itself.
once="--benchmark_min_time=0.01 --benchmark_color=false"

# NAME|COMMAND, run by bash from the project's folder with $work its own new folder.
commands=(
  "dispatch_bench|$build/dispatch_bench $once"
  "file_ops_bench|$build/file_ops_bench $once"
  "forward_bench|$build/forward_bench $once"
  "index_bench|$build/index_bench --notes=100 --corpus=\$work/home $once"
  "index_floor_bench|$build/index_floor_bench --notes=100 --corpus=\$work/home --rounds=1"
  "mcp_search_bench|$build/mcp_search_bench --notes=100 $once"
  "memories_bench|$build/memories_bench --memories=500 $once"
  "memory_build_bench|$build/memory_build_bench --notes=50 --benchmark_color=false"
  "tovak_call_bench|$build/tovak_call_bench $once"
  "data_sources_bench|$build/data_sources_bench --files=100 $once"
  "bench/desktop_footprint.sh (first_paint_probe)|bench/desktop_footprint.sh 1"
  "bench/desktop_beside_bare.sh (first_paint_probe, bare_webkit_window)|NORVA_IDLE_S=1 bench/desktop_beside_bare.sh 1"
  "scripts/bench-index.sh|scripts/bench-index.sh 100"
)

failed=()
for entry in "${commands[@]}"; do
  name=${entry%%|*}
  command=${entry#*|}
  work=$(mktemp -d)
  echo "=== $name: $command"
  started=$SECONDS
  status=0
  # A model server of this computer is never asked: the stand-in looks on a port nothing serves.
  env TMPDIR="$work" work="$work" OLLAMA_HOST=http://127.0.0.1:9 NORVA_TEST_MODEL_PORTS=none \
    timeout --kill-after=10s 10m bash -c "$command" </dev/null || status=$?
  rm -rf "$work"
  echo "=== $name: exit $status, $((SECONDS - started)) s"
  if [ "$status" -ne 0 ]; then failed+=("$name"); fi
done
if [ ${#failed[@]} -gt 0 ]; then
  (IFS=";"; echo "benchmarks that failed: ${failed[*]}")
  exit 1
fi
echo "all ${#commands[@]} benchmarks and probes ran once"
