#!/usr/bin/env bash
# Installs what is missing, builds the test configuration (with sanitizers) and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/setup.sh
BUILD=build/test
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMINTROPE_SANITIZE=ON
cmake --build "$BUILD"
ctest --test-dir "$BUILD" --output-on-failure -j "$(nproc)"
# Fuzz the preset reader for a few seconds when clang is here (a separate clang build).
if command -v clang++ >/dev/null 2>&1; then
  FUZZ=build/fuzz
  cmake -S . -B "$FUZZ" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DLUMINTROPE_FUZZ=ON
  cmake --build "$FUZZ" --target preset_fuzz
  mkdir -p "$FUZZ/corpus/preset"
  "$FUZZ/fuzz/preset_fuzz" -max_total_time=5 -timeout=10 -artifact_prefix="$FUZZ/" "$FUZZ/corpus/preset" fuzz/corpus/preset
else
  echo "test: clang++ not found, preset fuzzing skipped"
fi
