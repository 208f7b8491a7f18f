#!/usr/bin/env bash
# Installs what is missing, builds the test configuration (with sanitizers) and runs every test.
# Every build here treats a compiler warning as an error.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/setup.sh

# The layout first: it takes seconds, and a file clang-format would change fails the run.
bash scripts/check-format.sh

# Fuzz the text and binary readers, the preset library reader and the instrument's own
# state load for a few seconds each when clang is here (a separate clang build). Findings
# fail the run; the fuzzer's chatter goes to build/fuzz/*.log.
FUZZ_TARGETS=(preset_fuzz state_fuzz product_state_fuzz library_fuzz)
if command -v clang++ >/dev/null 2>&1; then
  FUZZ=build/fuzz
  cmake -S . -B "$FUZZ" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DLUMINTROPE_FUZZ=ON -DLUMINTROPE_WERROR=ON >/dev/null
  # The compiler's errors go to the build's output, so a failed build shows its end.
  if ! cmake --build "$FUZZ" --target "${FUZZ_TARGETS[@]}" >"$FUZZ/build.log" 2>&1; then
    grep -E -A 6 'error|FAILED' "$FUZZ/build.log" | head -n 60
    echo "test: the fuzzers' clang build failed (see $FUZZ/build.log)"
    exit 1
  fi
  for t in "${FUZZ_TARGETS[@]}"; do
    corpus="$FUZZ/corpus/$t"
    mkdir -p "$corpus"
    seeds="fuzz/corpus/${t%_fuzz}"
    if ! "$FUZZ/fuzz/$t" -max_total_time=5 -timeout=10 -artifact_prefix="$FUZZ/$t-" \
        "$corpus" $( [ -d "$seeds" ] && echo "$seeds" ) >"$FUZZ/$t.log" 2>&1; then
      tail -n 40 "$FUZZ/$t.log"
      echo "test: fuzzer $t found a fault (see $FUZZ/$t.log)"
      exit 1
    fi
    echo "test: fuzzer $t: $(grep -Eo 'Done [0-9]+ runs' "$FUZZ/$t.log" | tail -n 1), no findings"
  done
else
  echo "test: clang++ not found, fuzzing skipped"
fi

# ThreadSanitizer cannot share a build with AddressSanitizer, so the lock-free stress
# tests get a small build of their own: only the bridge's test binary, only its stress
# tests, a few seconds.
TSAN_BUILD=build/tsan
cmake -S . -B "$TSAN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMINTROPE_TSAN=ON -DLUMINTROPE_WERROR=ON
cmake --build "$TSAN_BUILD" --target velloquine_bridge_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" timeout 120 \
  "$TSAN_BUILD/libs/velloquine_bridge/velloquine_bridge_tests" --gtest_filter='Stress.*'

# The engine on 64-bit Arm Linux: cross-compiled without the x86 kernels, its tests run
# under QEMU, the render identity test among them (scripts/test-arm64.sh).
bash scripts/test-arm64.sh

BUILD=build/test
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMINTROPE_SANITIZE=ON -DLUMINTROPE_WERROR=ON
cmake --build "$BUILD"
# clang-tidy's bug-prone and performance checks over the files the last change touched.
bash scripts/tidy-changed.sh --build "$BUILD"
# setup.sh installed Xvfb: here a test that cannot start one fails rather than skips.
export LUMINTROPE_NEED_XVFB=1
ctest --test-dir "$BUILD" --output-on-failure -j "$(nproc)"

