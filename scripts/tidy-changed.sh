#!/usr/bin/env bash
# Runs clang-tidy (the checks in .clang-tidy) over the C++ files changed against a base, a
# few at a time, with the compile commands of a build folder.
#
#   scripts/tidy-changed.sh [BASE] [--build DIR] [--jobs N] [--all]
#
# BASE is any commit; without it, the merge base with main, or, where that is this very
# commit (on main itself, or a fresh clone), the commit before it: the files the last
# commit changed. Changes not yet committed, and new files, count too. A changed header is
# checked through the source file beside it (foo.hpp through foo.cpp); files no build
# compiles (a fuzzer outside that build, a deleted file) are passed over. --all checks
# every source file in the build instead. --build names the build folder whose
# compile_commands.json is used (default build/test, the sanitized tests' build); --jobs
# how many clang-tidy run at once (default 4).
#
# Quietly does nothing where clang-tidy is not installed, or where there is no base (a
# shallow clone of a single commit). Exit status 1 when a check fires, 2 for a wrong
# invocation or a build folder without compile commands.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/test
jobs=4
all=false
base=
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=${2:?--build needs a folder}; shift 2 ;;
    --jobs) jobs=${2:?--jobs needs a number}; shift 2 ;;
    --all) all=true; shift ;;
    -h|--help) sed -n '2,18s/^# \{0,1\}//p' "$0"; exit 0 ;;
    -*) echo "tidy: unknown option $1" >&2; exit 2 ;;
    *)
      if [ -n "$base" ]; then echo "tidy: one base only" >&2; exit 2; fi
      base=$1; shift ;;
  esac
done
case "$jobs" in ''|*[!0-9]*|0) echo "tidy: --jobs takes a whole number from 1" >&2; exit 2 ;; esac

if ! command -v clang-tidy >/dev/null 2>&1; then
  echo "tidy: clang-tidy not found, skipped"
  exit 0
fi
db="$build/compile_commands.json"
if [ ! -f "$db" ]; then
  echo "tidy: no $db; configure that build first (cmake -S . -B $build ...)" >&2
  exit 2
fi

# The source files the build compiles, as paths relative to the repository.
root=$(pwd -P)
mapfile -t compiled < <(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$db" | sed "s|^$root/||" | sort -u)
declare -A in_build=()
for f in "${compiled[@]}"; do in_build["$f"]=1; done

if $all; then
  changed=("${compiled[@]}")
else
  if [ -z "$base" ]; then
    head=$(git rev-parse HEAD)
    if git rev-parse -q --verify main >/dev/null; then
      base=$(git merge-base HEAD main 2>/dev/null || true)
    fi
    if [ -z "$base" ] || [ "$base" = "$head" ]; then
      base=$(git rev-parse -q --verify 'HEAD~1' 2>/dev/null || true)
    fi
    if [ -z "$base" ]; then
      echo "tidy: no commit to compare with, nothing checked"
      exit 0
    fi
  elif ! git rev-parse -q --verify "$base^{commit}" >/dev/null; then
    echo "tidy: not a commit: $base" >&2
    exit 2
  fi
  mapfile -t changed < <({ git diff --name-only --diff-filter=d "$base" --; git ls-files --others --exclude-standard; } | sort -u)
fi

# Each changed C++ file the build compiles, a header through the source file beside it.
files=()
declare -A picked=()
for f in "${changed[@]}"; do
  case "$f" in
    *.cpp|*.cc) source=$f ;;
    *.hpp|*.h) source=${f%.*}.cpp ;;
    *) continue ;;
  esac
  if [ -n "${in_build[$source]:-}" ] && [ -f "$source" ] && [ -z "${picked[$source]:-}" ]; then
    picked["$source"]=1
    files+=("$source")
  fi
done
if [ ${#files[@]} -eq 0 ]; then
  echo "tidy: no changed C++ file that $build compiles"
  exit 0
fi
echo "tidy: ${#files[@]} files, $jobs at a time"

# One file: its findings only when there are some (clang-tidy's own tally goes).
tidy_one() {
  local out
  if out=$(clang-tidy -p "$1" --quiet --extra-arg=-Wno-unknown-warning-option "$2" 2>&1); then
    return 0
  fi
  printf '%s\n' "$out" | grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' >&2 || true
  return 1
}
export -f tidy_one
if printf '%s\0' "${files[@]}" | xargs -0 -n 1 -P "$jobs" bash -c 'tidy_one "$0" "$1"' "$build"; then
  echo "tidy: clean"
else
  echo "tidy: findings above" >&2
  exit 1
fi
