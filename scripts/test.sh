#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Norva and runs every test: unit tests, the same under
# ASan + UBSan, the end-to-end tests through the headless driver, the brain server stand-in's
# tests, the interface's tests, and the desktop tests under Xvfb. Arranged for the cores it has
# (`nproc`): two are enough. Ends with a table of each phase's wall and processor time.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
cores=$(nproc)

# Each phase's wall and processor time (user + system of every process it waited for), one line
# a phase: NAME|WALL|USER|SYSTEM. GNU time measures what a phase's processes used, so a phase run
# beside another is charged only its own share.
phases=$(mktemp)
trap 'rm -f "$phases"' EXIT
# measured NAME COMMAND...: runs COMMAND and adds its line to the table; answers its status.
measured() {
  local name=$1 times status=0
  shift
  times=$(mktemp)
  /usr/bin/time -q -f '%e %U %S' -o "$times" "$@" || status=$?
  local wall user system
  read -r wall user system <"$times" 2>/dev/null || { wall=0; user=0; system=0; }
  rm -f "$times"
  echo "$name|$wall|$user|$system" >>"$phases"
  return "$status"
}
print_phases() {
  echo
  echo "=== where the time went ($cores cores)"
  python3 - "$phases" "$SECONDS" <<'EOF'
import sys
rows = [line.rstrip("\n").split("|") for line in open(sys.argv[1]) if line.strip()]
width = max([len(r[0]) for r in rows] + [5])
print(f"{'phase':<{width}}  {'wall s':>8}  {'CPU s':>8}  {'user s':>8}  {'system s':>8}")
total_user = total_system = 0.0
for name, wall, user, system in rows:
    user, system = float(user), float(system)
    total_user += user
    total_system += system
    print(f"{name:<{width}}  {float(wall):8.0f}  {user + system:8.0f}  {user:8.0f}  {system:8.0f}")
print(f"{'total':<{width}}  {float(sys.argv[2]):8.0f}  {total_user + total_system:8.0f}  {total_user:8.0f}  {total_system:8.0f}")
EOF
}

measured "set-up" "$here/scripts/setup.sh" || exit 1
measured "build (interface bundle, core, tests, benchmarks)" "$here/scripts/build.sh" || {
  print_phases
  exit 1
}

passed=0
failed=0
failed_names=()
# record NAME LIMIT STATUS SECONDS: counts a suite's result; one that ran out of time is named so.
record() {
  local name=$1 limit=$2 status=$3
  echo "=== $name: $4 s"
  if [ "$status" -eq 0 ]; then
    passed=$((passed + 1))
    return
  fi
  failed=$((failed + 1))
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    echo "=== $name: stopped after its time limit of $limit"
    failed_names+=("$name (time limit of $limit)")
  else
    failed_names+=("$name")
  fi
}
# timed NAME LIMIT COMMAND...: runs COMMAND under the time limit, measured as phase NAME; sets
# `status` and `seconds`.
timed() {
  local name=$1 limit=$2 started=$SECONDS
  shift 2
  status=0
  measured "$name" timeout --kill-after=30s "$limit" "$@" || status=$?
  seconds=$((SECONDS - started))
}
# suite NAME LIMIT COMMAND...: runs one suite under a time limit (a duration for timeout(1),
# about ten times what the suite takes on two cores with the background builds beside it). A suite
# that runs out is stopped, with everything it started, and named.
suite() {
  local name=$1 limit=$2 status seconds
  shift 2
  echo "=== $name"
  timed "$name" "$limit" "$@"
  record "$name" "$limit" "$status" "$seconds"
}
# suite_beside NAME LIMIT COMMAND...: the same, started beside the suites that follow until
# wait_beside, its output kept and printed then. For single-threaded checks that leave most of
# the machine to the suite they run beside.
beside=()
suite_beside() {
  local name=$1 limit=$2 log
  shift 2
  log=$(mktemp -d)
  (
    timed "$name (beside)" "$limit" "$@" >"$log/out" 2>&1
    echo "$status $seconds" >"$log/result"
  ) &
  beside+=("$name|$limit|$log|$!")
}
wait_beside() {
  local entry name limit log pid status seconds
  for entry in "${beside[@]}"; do
    IFS='|' read -r name limit log pid <<<"$entry"
    wait "$pid"
    read -r status seconds <"$log/result" || { status=1; seconds=0; }
    echo "=== $name (run beside the suites above)"
    cat "$log/out"
    record "$name" "$limit" "$status" "$seconds"
    rm -rf "$log"
  done
  beside=()
}

# How much runs side by side, from the cores there are. The suites below mostly wait on the
# processes they drive (the core, the stand-in, browsers), so each runs a little wider than the
# cores alone would say; what is CPU-bound (compiling, the unit tests) runs as wide as the cores.
at_least() { if [ "$1" -gt "$2" ]; then echo "$1"; else echo "$2"; fi; }
at_most() { if [ "$1" -lt "$2" ]; then echo "$1"; else echo "$2"; fi; }
export NORVA_TEST_SHARDS=${NORVA_TEST_SHARDS:-$(at_most "$(at_least "$cores" 2)" 4)}
e2e_concurrency=$(at_most "$(at_least $((cores / 2)) 2)" 3)
standin_concurrency=$(at_most "$(at_least $((cores - 1)) 2)" 6)
export NORVA_E2E_LANES=${NORVA_E2E_LANES:-$(at_most "$(at_least $((cores / 2)) 1)" 3)}
echo "=== $cores cores: $NORVA_TEST_SHARDS unit-test shards, end-to-end files $e2e_concurrency at a time," \
  "stand-in files $standin_concurrency at a time, $NORVA_E2E_LANES browser lanes"

export NORVA_BIN="$here/build/norva"
# The sanitizer build starts now, at the lowest priority, and takes the cores the suites below
# leave idle while they wait on processes; its unit tests run at the end. The core's Release build
# (warnings as errors at that optimisation level too) follows it in the same idle time.
background_log=$(mktemp)
(
  status=0
  measured "sanitizer build (beside)" nice -n 19 "$here/scripts/build.sh" --sanitize || status=1
  if [ "$status" -eq 0 ]; then
    measured "Release build of the core (beside)" nice -n 19 "$here/scripts/build-types.sh" || status=2
  fi
  exit "$status"
) >"$background_log" 2>&1 &
background_pid=$!
background_started=$SECONDS

suite "unit tests" 5m ./scripts/gtest-shards.sh ./build/norva_tests --gtest_brief=1
# The checks of the text of the code, beside the end-to-end tests that mostly wait on processes.
suite_beside "C++ format (clang-format)" 2m bash -c \
  'find src bench context \( -name "*.cc" -o -name "*.h" \) -print0 | sort -z | xargs -0 clang-format --dry-run -Werror'
if [ -d tovak/test ]; then suite_beside "stand-in lint (node --check, forbidden uses)" 5m node --test tovak/test/lint.test.js; fi
if [ -f ui/package.json ]; then
  # Their caches in the build folder: a second run checks only what changed.
  suite_beside "interface types (tsc --noEmit)" 10m bash -c \
    'cd ui && npx --no-install tsc --noEmit --incremental --tsBuildInfoFile ../build/tsc.tsbuildinfo'
  suite_beside "interface lint (ESLint)" 15m bash -c \
    'cd ui && npx --no-install eslint --max-warnings 0 --cache --cache-strategy content --cache-location ../build/eslint-cache .'
fi
suite "end-to-end (headless)" 30m node --test --test-concurrency="$e2e_concurrency" tests/e2e/
wait_beside
if [ -d tovak/test ]; then
  # Every test file of the stand-in but its lint, which ran beside the end-to-end tests.
  standin_tests=()
  for file in tovak/test/*.test.js; do
    if [ "$file" != tovak/test/lint.test.js ]; then standin_tests+=("$file"); fi
  done
  # A file may take ten times its usual length too: the longest takes a minute or two.
  suite "brain server stand-in" 30m node --test --test-concurrency="$standin_concurrency" \
    --test-timeout=900000 "${standin_tests[@]}"
fi
if [ -f ui/package.json ]; then
  # The build wrote the generated calls they import.
  suite "interface unit tests" 30m bash -c 'cd ui && npx --no-install vitest run'
  suite "interface flows (Chromium)" 30m bash -c 'cd ui && node e2e/run.mjs'
fi
if [ -x scripts/test-desktop.sh ]; then suite "test-desktop" 20m scripts/test-desktop.sh; fi
if [ -x scripts/test-spine-x11.sh ]; then suite "test-spine-x11" 5m scripts/test-spine-x11.sh; fi
# Every built benchmark and probe once, at its smallest size: that each still runs, no figure.
suite "benchmarks and probes, once each" 30m scripts/bench-once.sh

echo "=== waiting for the sanitizer and Release builds"
background_status=0
wait "$background_pid" || background_status=$?
cat "$background_log"
rm -f "$background_log"
echo "=== sanitizer and Release builds (beside the suites above): $((SECONDS - background_started)) s"
if [ "$background_status" -eq 2 ]; then
  failed=$((failed + 1))
  failed_names+=("Release build")
fi
if [ "$background_status" -eq 1 ]; then
  failed=$((failed + 1))
  failed_names+=("sanitizer build")
else
  suite "unit tests (ASan + UBSan)" 30m env ASAN_OPTIONS=detect_leaks=0 ./scripts/gtest-shards.sh ./build-asan/norva_tests --gtest_brief=1
fi

print_phases
echo
if [ "$failed" -gt 0 ]; then (IFS=";"; echo "failed: ${failed_names[*]}"); fi
echo "suites: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
