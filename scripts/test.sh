#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit and headless UI tests,
# end-to-end tests on Xvfb with openbox, the same tests under ASan + UBSan, the engine under
# TSan, a short run of each fuzz target, and a packager's Release build of the program.
# Warnings are errors in the test trees only.
#
# Each tree is a workflow preset of CMakePresets.json (configure, build, test), run here in
# order; `cmake --workflow --preset <name>` runs one of them alone.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

tree() {
  echo "== $2"
  cmake --workflow --preset "$1"
}
tree normal "build and test (RelWithDebInfo)"
tree asan "ASan + UBSan"
tree tsan "TSan (engine)"
tree fuzz "fuzz (short runs)"
tree release "Release build of the program, as a packager builds it (warnings stay warnings)"
