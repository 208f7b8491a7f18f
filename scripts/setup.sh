#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build needs and this machine lacks, and
# fetches the editor's font into a cache outside the source tree.
# Safe to run again: packages already present and a font already cached are left alone.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libboost-dev
  libcairo2-dev libpng-dev
  clang libclang-rt-14-dev clang-format clang-tidy
  libicu-dev
  libstb-dev
  xvfb libxcb1-dev libxcb-shm0-dev
  libxkbcommon-x11-dev libxcb-xkb-dev libxcb-cursor-dev adwaita-icon-theme
  libxcb-xtest0-dev libxcb-xfixes0-dev
  libsystemd-dev dbus-daemon xclip
  qtractor
  g++-aarch64-linux-gnu qemu-user googletest
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The editor's font: "Jost* Medium" (SIL Open Font License) from the npm package
# @expo-google-fonts/jost. The build embeds it from this cache, which the configure step
# finds the same way (LUMINTROPE_CACHE, else $XDG_CACHE_HOME/lumintrope, else
# ~/.cache/lumintrope). Once cached, later runs need no network and no npm.
FONT_PACKAGE="@expo-google-fonts/jost@0.4.2"
FONT_SHA256="07aebfbb345c3e5faca53cdc2cdb09bfae3cd696358a79d153060625129ef580"
CACHE_ROOT="${LUMINTROPE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/lumintrope}"
FONT_DIR="$CACHE_ROOT/fonts/jost-0.4.2"
FONT_FILE="$FONT_DIR/Jost_500Medium.ttf"

font_ok() {
  [ -f "$FONT_FILE" ] && [ -f "$FONT_DIR/LICENSE_FONT" ] &&
    echo "$FONT_SHA256  $FONT_FILE" | sha256sum --check --status -
}

if ! font_ok; then
  if ! command -v npm >/dev/null 2>&1; then
    echo "setup: installing npm"
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -q
    $SUDO apt-get install -y -q --no-install-recommends npm
  fi
  echo "setup: fetching $FONT_PACKAGE into $FONT_DIR"
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && npm pack --silent "$FONT_PACKAGE" >/dev/null)
  tar -xzf "$work"/expo-google-fonts-jost-0.4.2.tgz -C "$work" \
    package/500Medium/Jost_500Medium.ttf package/LICENSE_FONT
  if ! echo "$FONT_SHA256  $work/package/500Medium/Jost_500Medium.ttf" | sha256sum --check --status -; then
    echo "setup: $FONT_PACKAGE gave a Jost_500Medium.ttf whose sha256 is not $FONT_SHA256" >&2
    exit 1
  fi
  mkdir -p "$FONT_DIR"
  # Licence first, font last: a run cut short leaves no font that passes font_ok alone.
  cp "$work/package/LICENSE_FONT" "$FONT_DIR/LICENSE_FONT"
  cp "$work/package/500Medium/Jost_500Medium.ttf" "$FONT_FILE.part"
  mv "$FONT_FILE.part" "$FONT_FILE"
  rm -rf "$work"
  trap - EXIT
fi
