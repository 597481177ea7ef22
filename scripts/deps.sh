#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, when missing.
set -euo pipefail
pkgs=(
  # building
  build-essential cmake pkg-config clang libclang-rt-14-dev
  # checking
  clang-format clang-tidy shellcheck libgtest-dev libgmock-dev libbenchmark-dev
  # the panel's libraries
  libx11-dev libxext-dev libxtst-dev libfreetype-dev libfontconfig-dev zlib1g-dev libpng-dev fonts-cantarell
  # the engine side's libraries; libnotify is opened at run time, its headers build against it
  nlohmann-json3-dev libquickfix-dev libnotify-dev
  # a notification daemon and the bus's tools, for the tests of the desktop notifications (the
  # session bus itself is below, with the Wayland desktop's)
  dbus-bin dunst
  # X servers, a window manager and the tools the end-to-end tests drive them with
  xvfb tigervnc-standalone-server xauth openbox xdotool x11-utils x11-xkb-utils
  x11-xserver-utils wmctrl
  # what the tests read pictures, files and installs with
  imagemagick pngcheck binutils desktop-file-utils libglib2.0-bin acl
  # the Wayland capture route, and a headless Wayland desktop with a portal for its tests
  libsystemd-dev libxrandr-dev
  sway xwayland foot grim dbus-daemon pipewire-bin
  xdg-desktop-portal xdg-desktop-portal-gtk xdg-desktop-portal-wlr
  # the Python package's tests
  python3-pytest mypy
)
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
