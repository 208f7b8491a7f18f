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

# The plug-in: installed where CLAP hosts look for user plug-ins, then shown through the
# project's own headless host (entry, factory, descriptor).
mkdir -p "$HOME/.clap"
cp "$BUILD/examples/lumintrope/lumintrope_plugin/Lumintrope.clap" "$HOME/.clap/Lumintrope.clap"
echo "installed $HOME/.clap/Lumintrope.clap"
"$BUILD/tools/lumintrope-host/lumintrope-host" "$HOME/.clap/Lumintrope.clap" --info
