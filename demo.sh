#!/usr/bin/env bash
# Installs what is missing, makes a Release build and plays the instrument's main job:
# its factory presets, each over a phrase suited to its category.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/setup.sh
# Only what the demo plays: tests and benchmarks are ./test.sh's, in a build of their own.
BUILD=build/release
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMINTROPE_BUILD_TESTS=OFF
cmake --build "$BUILD"
OUT=build/demo
mkdir -p "$OUT"
"$BUILD/tools/lumintrope-oscdemo/lumintrope-oscdemo" "$OUT"

# The plug-in: installed where CLAP hosts look for user plug-ins and shown through the
# project's own headless host (entry, factory, descriptor), which then plays it the way a
# host plays it, in blocks on an audio thread.
mkdir -p "$HOME/.clap"
cp "$BUILD/examples/lumintrope/lumintrope_plugin/Lumintrope.clap" "$HOME/.clap/Lumintrope.clap"
cp "$BUILD/examples/lumintrope/lumintrope_plugin/Lumintrope-Jost-OFL.txt" "$HOME/.clap/Lumintrope-Jost-OFL.txt"
echo "installed $HOME/.clap/Lumintrope.clap"
HOST="$BUILD/tools/lumintrope-host/lumintrope-host"
# The full description (with the parameter table) goes to a file; the log keeps one line.
"$HOST" "$HOME/.clap/Lumintrope.clap" --info >"$OUT/params.txt"
echo "plug-in: $(grep -m1 '^descriptor.name: ' "$OUT/params.txt" | cut -d' ' -f2-)" \
  "$(grep -m1 '^descriptor.version: ' "$OUT/params.txt" | cut -d' ' -f2-)," \
  "$(grep -m1 '^params: ' "$OUT/params.txt" | cut -d' ' -f2-) parameters," \
  "$(grep -m1 '^extensions: ' "$OUT/params.txt" | wc -w | awk '{print $1 - 1}') extensions" \
  "(the whole description in $OUT/params.txt)"

# The main job: every factory preset, loaded into the installed plug-in by the headless
# host (--preset) and played over a phrase of its category (a bass line, chords, a melody,
# held pad chords, a held cluster) into build/presets/<category>-<name>.wav, one summary
# line each: peak and held RMS in dBFS, spectral centroid in Hz, time from the first note
# to the first sample above -60 dBFS, and the centroids of the first and last moments.
echo "factory presets -> build/presets"
"$BUILD/tools/lumintrope-presets/lumintrope-presets" --out build/presets \
  --host "$HOST" --plugin "$HOME/.clap/Lumintrope.clap"
echo "demo: preset WAV files in build/presets"

# The Random button's generator: the first three sounds of each of its nine flavours, as
# preset files and WAV files in build/random/, with each sound's held level and a summary
# per flavour (the sounds of one flavour should sit close together, near its target).
echo "random sounds -> build/random"
"$BUILD/tools/lumintrope-random/lumintrope-random" --out build/random --per-flavour 3
echo "demo: random sounds in build/random"

# The initial patch over one phrase, in Poly and in Solo with legato: a C major chord held
# for a second and a half, then a melody with overlapping notes.
PHRASE=(
  --note 0:48:0.8:1.5 --note 0:60:0.7:1.5 --note 0.02:64:0.7:1.5 --note 0.04:67:0.7:1.5
  --note 1.7:72:0.9:2.0 --note 1.95:74:0.6:2.25 --note 2.2:76:0.8:2.5
  --note 2.45:79:0.7:2.9 --note 2.85:77:0.6:3.2 --note 3.15:76:0.9:3.8
)
"$HOST" "$HOME/.clap/Lumintrope.clap" "${PHRASE[@]}" --seconds 4.8 --render "$OUT/host-phrase.wav"
"$HOST" "$HOME/.clap/Lumintrope.clap" "${PHRASE[@]}" --param 27=1 --param 28=1 --seconds 4.8 \
  --render "$OUT/host-phrase-solo.wav"
echo "demo: the plug-in played the phrase through lumintrope-host into $OUT/host-phrase*.wav"
