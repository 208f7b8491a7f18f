#!/usr/bin/env bash
# Fails when clang-format would change a tracked C++ file, and names the files. The style
# is the repository's .clang-format; formatting output differs between clang-format major
# versions, so the check runs with the one the setup script installs.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null 2>&1; then
  echo "format: clang-format not found, check skipped"
  exit 0
fi
# A style file clang-format cannot read would otherwise pass every file unseen.
clang-format --dump-config >/dev/null
count=$(git ls-files -- '*.cpp' '*.hpp' '*.h' '*.inc' | wc -l)
bad=$(git ls-files -z -- '*.cpp' '*.hpp' '*.h' '*.inc' |
  { xargs -0 -n 32 -P "$(nproc)" clang-format --dry-run --Werror 2>&1 || true; } |
  sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*clang-format-violations.*/\1/p' | sort -u)
if [ -n "$bad" ]; then
  echo "format: clang-format would change these files (scripts/format.sh lays them out):"
  echo "$bad" | sed 's/^/  /'
  exit 1
fi
echo "format: $count files laid out as .clang-format says"
