#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Norva and runs every test: unit tests, the same under
# ASan + UBSan, the end-to-end tests through the headless driver, the brain server stand-in's
# tests, the interface's tests, and the desktop tests under Xvfb.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
"$here/scripts/setup.sh" || exit 1
"$here/scripts/build.sh" || exit 1

passed=0
failed=0
failed_names=()
suite() {
  local name=$1
  shift
  echo "=== $name"
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    failed_names+=("$name")
  fi
}

export NORVA_BIN="$here/build/norva"
suite "unit tests" ./build/norva_tests --gtest_brief=1
suite "end-to-end (headless)" node --test --test-concurrency=2 tests/e2e/
if [ -d tovak/test ]; then suite "brain server stand-in" node --test tovak/test/; fi
suite "C++ format (clang-format)" bash -c \
  'find src bench context \( -name "*.cc" -o -name "*.h" \) -print0 | sort -z | xargs -0 clang-format --dry-run -Werror'
if [ -d tovak/test ]; then suite "stand-in lint (node --check, forbidden uses)" node --test tovak/test/lint.test.js; fi
if [ -f ui/package.json ]; then
  suite "interface unit tests" bash -c 'cd ui && npm test --silent'
  suite "interface types (tsc --noEmit)" bash -c 'cd ui && npm run --silent typecheck'
  suite "interface lint (ESLint)" bash -c 'cd ui && npm run --silent lint'
  suite "interface flows (Chromium)" bash -c 'cd ui && npm run --silent e2e'
fi
for script in scripts/test-desktop.sh scripts/test-spine-x11.sh; do
  if [ -x "$script" ]; then suite "$(basename "$script" .sh)" "$script"; fi
done
if "$here/scripts/build.sh" --sanitize; then
  suite "unit tests (ASan + UBSan)" env ASAN_OPTIONS=detect_leaks=0 ./build-asan/norva_tests --gtest_brief=1
else
  failed=$((failed + 1))
  failed_names+=("sanitizer build")
fi

echo
if [ "$failed" -gt 0 ]; then echo "failed: ${failed_names[*]}"; fi
echo "suites: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
