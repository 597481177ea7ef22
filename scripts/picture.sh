#!/usr/bin/env bash
# Draws the README's picture of the panel again (docs/panel.png), headless: no X display needed.
# Run it after a change of the panel's look; the tests fail until the picture matches.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target write_panel_picture
mkdir -p docs
build/write_panel_picture docs/panel.png
echo "docs/panel.png drawn again."
