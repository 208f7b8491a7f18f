#!/usr/bin/env bash
# Installs what is missing, builds the test configuration (with sanitizers) and runs every test.
# Every build here treats a compiler warning as an error.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/setup.sh

# The layout first: it takes seconds, and a file clang-format would change fails the run.
bash scripts/check-format.sh

# The fuzzers, the ThreadSanitizer stress tests and the arm64 engine run beside the main
# build (scripts/test-side.sh), in a process group of their own so a failed run stops
# them too; their output is shown when they are done.
mkdir -p build
SIDE_LOG=build/side-checks.log
setsid -w bash scripts/test-side.sh >"$SIDE_LOG" 2>&1 &
SIDE=$!
trap 'kill -- -"$SIDE" 2>/dev/null || true' EXIT

BUILD=build/test
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMINTROPE_SANITIZE=ON -DLUMINTROPE_WERROR=ON
cmake --build "$BUILD"
# clang-tidy's bug-prone and performance checks over the files the last change touched.
bash scripts/tidy-changed.sh --build "$BUILD"

# The side checks end before the tests start, whose X servers and timeouts want the
# machine to themselves.
if wait "$SIDE"; then side=0; else side=$?; fi
trap - EXIT
cat "$SIDE_LOG"
if [ "$side" -ne 0 ]; then
  echo "test: the side checks failed (exit $side; their output is above and in $SIDE_LOG)"
  exit 1
fi

# setup.sh installed Xvfb: here a test that cannot start one fails rather than skips.
export LUMINTROPE_NEED_XVFB=1
ctest --test-dir "$BUILD" --output-on-failure -j "$(nproc)"

