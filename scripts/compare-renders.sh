#!/usr/bin/env bash
# Renders the same sounds from two build trees and compares them byte for byte, to show
# that a change left the engine's output as it was:
#   - a fixed phrase (chords, a melody, a bend, the mod wheel) with every effect on, at two
#     block sizes, with the engine values and the display frames it emits;
#   - the same phrase in Solo with legato, and driven into the limiter;
#   - every factory preset over its category's phrase, played by the engine in process and
#     by the plug-in loaded in the headless host.
#
#   scripts/compare-renders.sh BEFORE_BUILD AFTER_BUILD [OUT_DIR]
#
# Each build tree needs lumintrope-render, lumintrope-presets, lumintrope-host and
# Lumintrope.clap built, for example:
#   git worktree add ../before <commit>
#   cmake -S ../before -B ../before/build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
#   ninja -C ../before/build/release lumintrope-render lumintrope-presets lumintrope-host lumintrope_clap
# Exit status 0 when every file is the same, 1 when any differs or is missing.
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 BEFORE_BUILD AFTER_BUILD [OUT_DIR]" >&2
  exit 2
fi
BEFORE=$(realpath "$1")
AFTER=$(realpath "$2")
OUT=${3:-build/compare-renders}
mkdir -p "$OUT"
OUT=$(realpath "$OUT")

# Every effect on: dynamics (34), phaser (42), delay (48), reverb (56), limiter (62), with
# the high-pass (33) lifted off its floor and the drive (40) in use.
EFFECTS=(--param 33=80 --param 34=1 --param 40=6 --param 42=1 --param 48=1 --param 56=1 --param 62=1)
PHRASE=(
  --note 0:48:0.8:1.5 --note 0:60:0.7:1.5 --note 0.02:64:0.7:1.5 --note 0.04:67:0.7:1.5
  --note 1.7:72:0.9:2.0 --note 1.95:74:0.6:2.25 --note 2.2:76:0.8:2.5
  --note 2.45:79:0.7:2.9 --note 2.85:77:0.6:3.2 --note 3.15:76:0.9:3.8
  --bend 2.0:0.5 --bend 2.6:0 --midi-cc 1.0:1:90 --midi-cc 3.0:1:0
)

render_all() {
  local build=$1 dest=$2
  rm -rf "$dest"
  mkdir -p "$dest/presets" "$dest/hosted"
  local render="$build/tools/lumintrope-render/lumintrope-render"
  "$render" "${PHRASE[@]}" "${EFFECTS[@]}" --tempo 128 --playing --seconds 5 \
    --frames "$dest/phrase-frames.csv" --values "$dest/phrase-values.csv" -o "$dest/phrase.wav" >/dev/null
  "$render" "${PHRASE[@]}" "${EFFECTS[@]}" --tempo 128 --playing --seconds 5 --block 37 \
    -o "$dest/phrase-block37.wav" >/dev/null
  "$render" "${PHRASE[@]}" "${EFFECTS[@]}" --param 27=1 --param 28=1 --rate 44100 --seconds 5 \
    -o "$dest/phrase-solo.wav" >/dev/null
  # Loud enough for the limiter to act: makeup (39) and volume (61) at their tops.
  "$render" "${PHRASE[@]}" "${EFFECTS[@]}" --param 39=24 --param 61=6 --seconds 5 \
    --values "$dest/phrase-loud-values.csv" -o "$dest/phrase-loud.wav" >/dev/null
  "$build/tools/lumintrope-presets/lumintrope-presets" --out "$dest/presets" >/dev/null
  "$build/tools/lumintrope-presets/lumintrope-presets" --out "$dest/hosted" \
    --host "$build/tools/lumintrope-host/lumintrope-host" \
    --plugin "$build/examples/lumintrope/lumintrope_plugin/Lumintrope.clap" >/dev/null
}

render_all "$BEFORE" "$OUT/before"
render_all "$AFTER" "$OUT/after"

status=0
count=0
while IFS= read -r -d '' file; do
  rel=${file#"$OUT/before/"}
  count=$((count + 1))
  if ! cmp -s "$file" "$OUT/after/$rel"; then
    echo "differs: $rel"
    status=1
  fi
done < <(find "$OUT/before" -type f -print0 | sort -z)
after_count=$(find "$OUT/after" -type f | wc -l)
if [ "$after_count" -ne "$count" ]; then
  echo "file count differs: $count before, $after_count after"
  status=1
fi
presets=$(find "$OUT/before/presets" -name '*.wav' | wc -l)
if [ "$status" -eq 0 ]; then
  echo "compare-renders: $count files identical ($presets presets in process and hosted, 4 phrase renders)"
fi
exit "$status"
