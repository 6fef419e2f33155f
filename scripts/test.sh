#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Norva and runs every test: unit tests, the same under
# ASan + UBSan, the end-to-end tests through the headless driver, the brain server stand-in's
# tests, the interface's tests, and the desktop tests under Xvfb.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
"$here/scripts/setup.sh" || exit 1
started=$SECONDS
"$here/scripts/build.sh" || exit 1
echo "=== build: $((SECONDS - started)) s"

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
# timed LIMIT COMMAND...: runs COMMAND under the time limit; sets `status` and `seconds`.
timed() {
  local limit=$1 started=$SECONDS
  shift
  status=0
  timeout --kill-after=30s "$limit" "$@" || status=$?
  seconds=$((SECONDS - started))
}
# suite NAME LIMIT COMMAND...: runs one suite under a time limit (a duration for timeout(1),
# about ten times what the suite takes alone on an 8-core machine, so that one shared with other
# work still passes). A suite that runs out is stopped, with everything it started, and named.
suite() {
  local name=$1 limit=$2 status seconds
  shift 2
  echo "=== $name"
  timed "$limit" "$@"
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
    timed "$limit" "$@" >"$log/out" 2>&1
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

export NORVA_BIN="$here/build/norva"
# The sanitizer build starts now, at the lowest priority, and takes the cores the suites below
# leave idle while they wait on processes; its unit tests run at the end. The core's Release build
# (warnings as errors at that optimisation level too) follows it in the same idle time.
sanitizer_log=$(mktemp)
release_log=$(mktemp)
sanitizer_started=$SECONDS
(
  nice -n 19 "$here/scripts/build.sh" --sanitize >"$sanitizer_log" 2>&1 || exit 1
  nice -n 19 "$here/scripts/build-types.sh" >"$release_log" 2>&1 || exit 2
) &
sanitizer_pid=$!
suite "unit tests" 5m ./scripts/gtest-shards.sh ./build/norva_tests --gtest_brief=1
# The checks of the text of the code, beside the end-to-end tests that mostly wait on processes.
suite_beside "C++ format (clang-format)" 2m bash -c \
  'find src bench context \( -name "*.cc" -o -name "*.h" \) -print0 | sort -z | xargs -0 clang-format --dry-run -Werror'
if [ -d tovak/test ]; then suite_beside "stand-in lint (node --check, forbidden uses)" 5m node --test tovak/test/lint.test.js; fi
if [ -f ui/package.json ]; then
  # scripts/build.sh made the interface: its generated command list is in place.
  suite_beside "interface types (tsc --noEmit)" 10m bash -c 'cd ui && npx --no-install tsc --noEmit'
  suite_beside "interface lint (ESLint)" 15m bash -c 'cd ui && npx --no-install eslint --max-warnings 0 .'
fi
suite "end-to-end (headless)" 30m node --test --test-concurrency=2 tests/e2e/
wait_beside
if [ -d tovak/test ]; then
  # Every test file of the stand-in but its lint, which ran beside the end-to-end tests.
  standin_tests=()
  for file in tovak/test/*.test.js; do
    if [ "$file" != tovak/test/lint.test.js ]; then standin_tests+=("$file"); fi
  done
  # A file may take ten times its usual length too: the longest takes a minute or two.
  suite "brain server stand-in" 30m node --test --test-timeout=900000 "${standin_tests[@]}"
fi
if [ -f ui/package.json ]; then
  suite "interface unit tests" 30m bash -c 'cd ui && npm test --silent'
  suite "interface flows (Chromium)" 30m bash -c 'cd ui && node e2e/run.mjs'
fi
if [ -x scripts/test-desktop.sh ]; then suite "test-desktop" 20m scripts/test-desktop.sh; fi
if [ -x scripts/test-spine-x11.sh ]; then suite "test-spine-x11" 5m scripts/test-spine-x11.sh; fi
sanitizer_status=0
wait "$sanitizer_pid" || sanitizer_status=$?
cat "$sanitizer_log" "$release_log"
rm -f "$sanitizer_log" "$release_log"
echo "=== sanitizer and Release builds (beside the suites above): $((SECONDS - sanitizer_started)) s"
if [ "$sanitizer_status" -eq 2 ]; then
  failed=$((failed + 1))
  failed_names+=("Release build")
fi
if [ "$sanitizer_status" -eq 1 ]; then
  failed=$((failed + 1))
  failed_names+=("sanitizer build")
else
  suite "unit tests (ASan + UBSan)" 30m env ASAN_OPTIONS=detect_leaks=0 ./scripts/gtest-shards.sh ./build-asan/norva_tests --gtest_brief=1
fi

echo
if [ "$failed" -gt 0 ]; then (IFS=";"; echo "failed: ${failed_names[*]}"); fi
echo "suites: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
