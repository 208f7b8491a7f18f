#!/usr/bin/env bash
# Installs what is missing, makes a Release build and plays the instrument's main job.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/setup.sh
BUILD=build/release
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$BUILD"
mkdir -p build/demo
"$BUILD/tools/lumintrope-oscdemo/lumintrope-oscdemo" build/demo
