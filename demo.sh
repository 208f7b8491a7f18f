#!/usr/bin/env bash
# Installs what is missing, makes a Release build and plays the instrument's main job:
# a short phrase (a chord, then a melody) with the initial patch and a few variations.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/setup.sh
BUILD=build/release
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$BUILD"
OUT=build/demo
mkdir -p "$OUT"
"$BUILD/tools/lumintrope-oscdemo/lumintrope-oscdemo" "$OUT"

RENDER="$BUILD/tools/lumintrope-render/lumintrope-render"
# A C major chord held for a second and a half, then a melody with overlapping notes
# (so that Solo with legato glides between them).
PHRASE=(
  --note 0:48:0.8:1.5 --note 0:60:0.7:1.5 --note 0.02:64:0.7:1.5 --note 0.04:67:0.7:1.5
  --note 1.7:72:0.9:2.0 --note 1.95:74:0.6:2.25 --note 2.2:76:0.8:2.5
  --note 2.45:79:0.7:2.9 --note 2.85:77:0.6:3.2 --note 3.15:76:0.9:3.8
)
play() {
  local name=$1
  shift
  printf '%-14s ' "$name"
  "$RENDER" "${PHRASE[@]}" "$@" -o "$OUT/$name.wav"
}
# Parameter ids: 26 Width, 27 Mode, 28 Legato, 31 Stack Pan, 66 and 153 the oscillators' Morph.
play phrase-init
play phrase-morph --param 66=0.9 --param 153=0.1
play phrase-wide  --param 26=7 --param 31=1
play phrase-solo  --param 27=1 --param 28=1
echo "demo: WAV files in $OUT"

# The plug-in: installed where CLAP hosts look for user plug-ins, shown through the
# project's own headless host (entry, factory, descriptor), then played by that host the
# way a host plays it: the same phrase, in blocks on an audio thread.
mkdir -p "$HOME/.clap"
cp "$BUILD/examples/lumintrope/lumintrope_plugin/Lumintrope.clap" "$HOME/.clap/Lumintrope.clap"
echo "installed $HOME/.clap/Lumintrope.clap"
HOST="$BUILD/tools/lumintrope-host/lumintrope-host"
"$HOST" "$HOME/.clap/Lumintrope.clap" --info
"$HOST" "$HOME/.clap/Lumintrope.clap" "${PHRASE[@]}" --seconds 4.8 --render "$OUT/host-phrase.wav"
"$HOST" "$HOME/.clap/Lumintrope.clap" "${PHRASE[@]}" --param 27=1 --param 28=1 --seconds 4.8 \
  --render "$OUT/host-phrase-solo.wav"
echo "demo: the plug-in played the phrase through lumintrope-host into $OUT/host-phrase*.wav"
