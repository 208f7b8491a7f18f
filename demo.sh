#!/usr/bin/env bash
# Installs what is missing, makes a Release build and plays the instrument's main job:
# its factory presets, each over a phrase suited to its category.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/setup.sh
BUILD=build/release
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$BUILD"
OUT=build/demo
mkdir -p "$OUT"
"$BUILD/tools/lumintrope-oscdemo/lumintrope-oscdemo" "$OUT"

# The main job: every factory preset played over a phrase of its category (a bass line,
# chords, a melody, held pad chords, a held cluster) into build/presets/<category>-<name>.wav,
# one summary line each: peak and held RMS in dBFS, spectral centroid in Hz, and the time
# from the first note to the first sample above -60 dBFS.
echo "factory presets -> build/presets"
"$BUILD/tools/lumintrope-presets/lumintrope-presets" --out build/presets
echo "demo: WAV files in $OUT"

# The plug-in: installed where CLAP hosts look for user plug-ins, then shown through the
# project's own headless host (entry, factory, descriptor).
mkdir -p "$HOME/.clap"
cp "$BUILD/examples/lumintrope/lumintrope_plugin/Lumintrope.clap" "$HOME/.clap/Lumintrope.clap"
echo "installed $HOME/.clap/Lumintrope.clap"
"$BUILD/tools/lumintrope-host/lumintrope-host" "$HOME/.clap/Lumintrope.clap" --info
