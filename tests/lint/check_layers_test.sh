#!/usr/bin/env bash
# The layer check on small trees of its own: a tree whose includes all point down passes, and
# each rule, broken once by a single upward include, fails with the file, the line and the rule.
# Usage: check_layers_test.sh <check-layers.sh>
set -euo pipefail
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

fail() {
  echo "FAIL: $*"
  failed=1
}

# A tree with one header per layer, each including the one below it, plus a neighbour include
# and one through "..": everything points down.
clean_tree() {
  local t=$1
  mkdir -p "$t"/{platform/{sys,ini,graphics,backend/{x11,wayland,headless},ui/detail},controls,panel,app,tests/fix/sim,build}
  mkdir -p "$t"/fix/{venue,engine}
  echo '#include <cstdint>' >"$t/platform/sys/Strings.h"
  echo '#include "platform/sys/Strings.h"' >"$t/platform/ini/IniFiles.h"
  echo '#include "platform/sys/Strings.h"' >"$t/platform/graphics/Graphics.h"
  printf '#include "platform/graphics/Graphics.h"\n#include "Input.h"\n' \
    >"$t/platform/backend/Backend.h"
  echo '' >"$t/platform/backend/Input.h"
  echo '#include "platform/backend/Backend.h"' >"$t/platform/backend/wayland/Compositor.h"
  echo '#include "platform/backend/Backend.h"' >"$t/platform/backend/headless/Headless.h"
  printf '#include "../Backend.h"\n#include "platform/backend/wayland/Compositor.h"\n' \
    >"$t/platform/backend/x11/X11Backend.cpp"
  echo '#include "platform/backend/Backend.h"' >"$t/platform/ui/Forms.h"
  echo '#include "platform/ui/Forms.h"' >"$t/platform/ui/detail/UiState.h"
  echo '#include "platform/ui/Forms.h"' >"$t/controls/DOVEdit.h"
  printf '#include "controls/DOVEdit.h"\n#include "platform/ini/IniFiles.h"\n' \
    >"$t/panel/MainFrm.h"
  echo '#include "panel/MainFrm.h"' >"$t/app/main.cpp"
  # Tests and build trees may include anything.
  echo '#include "app/main.cpp"' >"$t/tests/Everything.cpp"
  echo '#include "panel/MainFrm.h"' >"$t/build/Generated.h"
  # The QuickFIX layer and the tests' venue simulator include QuickFIX; the engine does not.
  echo '#include <quickfix/Session.h>' >"$t/fix/venue/QuickFixVenue.cpp"
  echo '#include <quickfix/SocketAcceptor.h>' >"$t/tests/fix/sim/VenueSimulator.cpp"
  echo '#include "fix/venue/Venue.h"' >"$t/fix/engine/FixEngine.h"
}

tree="$work/clean"
clean_tree "$tree"
if ! out=$("$check" "$tree" 2>&1); then
  fail "a tree whose includes point down was refused: $out"
fi

# the file | the include added at its end | the rule it breaks
cases=(
  "platform/sys/Strings.h|platform/ini/IniFiles.h|platform/sys must not include platform/ini"
  "platform/sys/Strings.h|platform/graphics/Graphics.h|platform/sys must not include platform/graphics"
  "platform/graphics/Graphics.h|platform/backend/Backend.h|platform/graphics must not include platform/backend"
  "platform/ini/IniFiles.h|platform/ui/Forms.h|platform/ini must not include platform/ui"
  "platform/backend/Backend.h|platform/ui/detail/UiState.h|platform/backend must not include platform/ui"
  "platform/backend/x11/X11Backend.cpp|../../ui/Forms.h|platform/backend must not include platform/ui"
  "platform/backend/wayland/Compositor.h|platform/backend/x11/X11Backend.cpp|platform/backend/wayland must not include platform/backend/x11"
  "platform/backend/wayland/Compositor.h|../headless/Headless.h|platform/backend/wayland must not include platform/backend/headless"
  "platform/ui/Forms.h|controls/DOVEdit.h|platform must not include controls"
  "platform/ui/detail/UiState.h|panel/MainFrm.h|platform must not include panel"
  "platform/sys/Strings.h|app/main.cpp|platform must not include app"
  "controls/DOVEdit.h|panel/MainFrm.h|controls must not include panel"
  "controls/DOVEdit.h|app/main.cpp|controls must not include app"
  "panel/MainFrm.h|app/main.cpp|panel must not include app"
)
n=0
for c in "${cases[@]}"; do
  IFS='|' read -r file inc rule <<<"$c"
  n=$((n + 1))
  tree="$work/case$n"
  clean_tree "$tree"
  printf '\n#include "%s"\n' "$inc" >>"$tree/$file"
  line=$(wc -l <"$tree/$file")
  if out=$("$check" "$tree" 2>&1); then
    fail "$file including $inc passed"
  elif ! grep -qF "$file:$line: #include \"$inc\" points up" <<<"$out" ||
    ! grep -qF "($rule)" <<<"$out"; then
    fail "$file including $inc: the message does not name $file:$line and '$rule': $out"
  fi
done

# QuickFIX outside its layer, in the engine and in a test.
for file in fix/engine/FixEngine.h tests/Everything.cpp; do
  tree="$work/quickfix-${file//\//-}"
  clean_tree "$tree"
  printf '\n#include <quickfix/Session.h>\n' >>"$tree/$file"
  line=$(wc -l <"$tree/$file")
  if out=$("$check" "$tree" 2>&1); then
    fail "$file including QuickFIX passed"
  elif ! grep -qF "$file:$line: #include <quickfix/Session.h> outside the QuickFIX layer" <<<"$out"; then
    fail "$file including QuickFIX: the message does not name $file:$line: $out"
  fi
done

((failed)) || echo "check-layers: the clean tree passed and each of ${#cases[@]} upward includes failed"
exit "$failed"
