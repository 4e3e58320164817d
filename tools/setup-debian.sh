#!/usr/bin/env bash
# Installs every Debian package Lumidor needs to build, run and test.
# Idempotent: apt-get update runs only when a package is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  clang libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libgl-dev
  qt6-charts-dev qt6-speech-dev qt6-declarative-dev libqt6svg6 qt6-image-formats-plugins
  libqt6sql6-sqlite
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libjpeg-dev libzip-dev libsodium-dev
  libpocketsphinx-dev pocketsphinx-en-us qt6-speech-speechd-plugin
  dbus dbus-x11 python3-dbusmock
  xvfb xauth x11-utils imagemagick trayer xdotool
  fonts-dejavu-core
  tzdata
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
