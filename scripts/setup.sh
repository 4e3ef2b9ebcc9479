#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the comparison
# benchmarks need. Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  juce-modules-source-data
  libgtest-dev libgmock-dev libbenchmark-dev
  libsndfile1-dev
  clang libclang-rt-14-dev
  # The format check's formatter, pinned: scripts/check-format.sh calls clang-format-14.
  clang-format-14
  ardour
  calf-plugins lsp-plugins-lv2 lilv-utils liblilv-dev
  # The view layer's drawing and text, and the fonts the bundle ships.
  libcairo2-dev libpango1.0-dev libfontconfig-dev fonts-open-sans fonts-wine
  # The editor's X11 platform and its window tests (a private Xvfb per test).
  libxcb1-dev libxcb-xkb-dev libxcb-xtest0-dev libxkbcommon-dev libxkbcommon-x11-dev xvfb
  # Keymaps compiled from names and the compose tables of the keyboard tests.
  xkb-data libx11-data
  # The VST 2.4 binary interface the VST2 module is built on.
  fst-dev
  # The desktop's file dialog, which one window test drives as a user would.
  zenity xdotool
  # The locale tests' decimal-comma locale (generated below).
  locales
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# de_DE.UTF-8, the decimal-comma locale the text and render tests switch to:
# enabled in /etc/locale.gen and generated, once.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  if grep -q '^# *de_DE\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  elif ! grep -q '^de_DE\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'de_DE.UTF-8 UTF-8' >>/etc/locale.gen
  fi
  locale-gen
fi
