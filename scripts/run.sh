#!/usr/bin/env bash
# Installs what is missing, builds the panel, its engine library and vorandel-paper, and starts
# the panel (with the in-process paper engine, or in bridge mode with VORANDEL_ENGINE=bridge).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORANDEL_BENCH=OFF >/dev/null
cmake --build build -j2 --target vorandel Vorandel vorandel-paper
if [ -z "${DISPLAY:-}" ] && [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "No X display: on a Wayland desktop the panel runs through XWayland; enable XWayland" >&2
  echo "in the compositor, so that DISPLAY names its display, and start the panel again." >&2
  exit 1
fi
if [ -z "${DISPLAY:-}" ]; then
  echo "No X display: set DISPLAY, or start the panel under a virtual one:" >&2
  echo "  xvfb-run -s '-screen 0 1280x1024x24' scripts/run.sh" >&2
  exit 1
fi
exec build/vorandel
