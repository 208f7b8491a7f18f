#!/usr/bin/env bash
# Lays out every tracked C++ file as .clang-format says, in place.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z -- '*.cpp' '*.hpp' '*.h' '*.inc' | xargs -0 -n 16 -P "$(nproc)" clang-format -i
