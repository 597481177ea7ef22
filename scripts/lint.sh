#!/usr/bin/env bash
# The quick checks, before anything is built: the formatting of every tracked source, the
# layering of the includes (scripts/check-layers.sh), shellcheck on every shell script (its
# settings in .shellcheckrc), and clang-tidy with the checks in .clang-tidy on the program's own
# sources. Stops at the first that fails, the fastest first.
#
# clang-tidy reads compile_commands.json from a tree of its own (build-lint), which is only
# configured, never built. The tests and benchmarks are left out of it: the program's sources
# are where a fault ships.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== format (clang-format --dry-run --Werror)"
if ! git ls-files -z '*.cpp' '*.h' '*.c' | xargs -0 clang-format --dry-run --Werror; then
  echo "lint: the files above differ from .clang-format (clang-format -i <file> mends one)" >&2
  exit 1
fi

echo "== layers"
scripts/check-layers.sh

echo "== shellcheck"
# The *.sh files, and the scripts that start with a shell's #! line whatever their name.
mapfile -t scripts < <({
  git ls-files '*.sh'
  git ls-files -z | xargs -0 awk 'FNR == 1 { if (/^#!.*sh( |$)/) print FILENAME; nextfile }'
} | sort -u)
shellcheck "${scripts[@]}"
echo "shellcheck: ${#scripts[@]} scripts"

echo "== clang-tidy"
cmake -S . -B build-lint -DCMAKE_BUILD_TYPE=Debug -DVORANDEL_TESTS=OFF -DVORANDEL_BENCH=OFF \
  >/dev/null
# Every folder of the program's own, as .clang-tidy's HeaderFilterRegex names them.
run-clang-tidy -j2 -quiet -p build-lint '/(app|controls|engine|panel|platform)/'
