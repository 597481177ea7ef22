#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, when missing.
set -euo pipefail
pkgs=(build-essential cmake pkg-config clang libclang-rt-14-dev
      clang-format clang-tidy libgtest-dev libgmock-dev libbenchmark-dev
      libx11-dev libxext-dev libxtst-dev libfreetype-dev libfontconfig-dev zlib1g-dev libpng-dev
      fonts-cantarell xvfb xauth openbox xdotool x11-utils x11-xkb-utils x11-xserver-utils wmctrl
      imagemagick pngcheck binutils desktop-file-utils libglib2.0-bin
      nlohmann-json3-dev python3-pytest mypy)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
