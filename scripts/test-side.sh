#!/usr/bin/env bash
# The checks that need builds of their own, run by test.sh beside its main build: the
# fuzzers (a clang build), the lock-free stress tests under ThreadSanitizer, and the engine
# on arm64 under QEMU. Much of their time is one thread (a fuzzer, the emulator, a link),
# which the main build's compiles fill around.
set -euo pipefail
cd "$(dirname "$0")/.."
# Half the processors: the main build beside these takes the rest, and both stay within
# the machine's memory.
JOBS=${JOBS:-$(( $(nproc) > 1 ? $(nproc) / 2 : 1 ))}
export JOBS

# Fuzz the text and binary readers, the preset library reader and the instrument's own
# state load for a few seconds each when clang is here (a separate clang build). Findings
# fail the run; the fuzzer's chatter goes to build/fuzz/*.log.
FUZZ_TARGETS=(preset_fuzz state_fuzz product_state_fuzz library_fuzz)
if command -v clang++ >/dev/null 2>&1; then
  FUZZ=build/fuzz
  cmake -S . -B "$FUZZ" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DLUMINTROPE_FUZZ=ON -DLUMINTROPE_WERROR=ON >/dev/null
  # The compiler's errors go to the build's output, so a failed build shows its end.
  if ! cmake --build "$FUZZ" --target "${FUZZ_TARGETS[@]}" -j "$JOBS" >"$FUZZ/build.log" 2>&1; then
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
cmake -S . -B "$TSAN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMINTROPE_TSAN=ON -DLUMINTROPE_WERROR=ON >/dev/null
cmake --build "$TSAN_BUILD" --target velloquine_bridge_tests -j "$JOBS"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" timeout 120 \
  "$TSAN_BUILD/libs/velloquine_bridge/velloquine_bridge_tests" --gtest_filter='Stress.*'

# The engine on 64-bit Arm Linux: cross-compiled without the x86 kernels, its tests run
# under QEMU, the render identity test among them (scripts/test-arm64.sh).
bash scripts/test-arm64.sh
