#!/usr/bin/env bash
# Cross-compiles the engine and its tests for 64-bit Arm Linux with Debian's cross
# compiler and runs them under user-mode QEMU: the engine builds without the x86 kernels
# there, and its plain forms must render the very samples recorded on x86-64 (the render
# identity test; a patch driving the dynamics is checked on x86-64 only, the C library's
# tanhf and log1pf rounding differently on arm64). Called by test.sh; RUN=identity runs
# only the identity test, JOBS sets the build's parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=build/arm64
SYSROOT=/usr/aarch64-linux-gnu
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DLUMINTROPE_ENGINE_ONLY=ON \
  -DLUMINTROPE_GTEST_SOURCE=/usr/src/googletest -DLUMINTROPE_WERROR=ON >/dev/null
cmake --build "$BUILD" --target lumintrope_engine_tests -j "${JOBS:-$(nproc)}"

TESTS="$BUILD/examples/lumintrope/lumintrope_engine/lumintrope_engine_tests"
if ! aarch64-linux-gnu-readelf -h "$TESTS" | grep -q 'AArch64'; then
  echo "test-arm64: $TESTS is not an aarch64 program" >&2
  exit 1
fi
FILTER='*'
if [ "${RUN:-all}" = identity ]; then FILTER='*RenderIdentity*'; fi
# One process for the whole suite: QEMU starts in a fraction of a second, but a start
# per test would add up.
qemu-aarch64 -L "$SYSROOT" "$TESTS" --gtest_filter="$FILTER" --gtest_brief=1
echo "test-arm64: the engine's tests pass on aarch64 (under QEMU)"
