#!/usr/bin/env bash
# Installs what is missing, builds the test configuration (with sanitizers) and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/setup.sh
BUILD=build/test
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMINTROPE_SANITIZE=ON
cmake --build "$BUILD"
ctest --test-dir "$BUILD" --output-on-failure -j "$(nproc)"

# ThreadSanitizer cannot share a build with AddressSanitizer, so the lock-free stress
# tests get a small build of their own: only the bridge's test binary, only its stress
# tests, a few seconds.
TSAN_BUILD=build/tsan
cmake -S . -B "$TSAN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMINTROPE_TSAN=ON
cmake --build "$TSAN_BUILD" --target velloquine_bridge_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" timeout 120 \
  "$TSAN_BUILD/libs/velloquine_bridge/velloquine_bridge_tests" --gtest_filter='Stress.*'
