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
# and one through "..", and the panel including the engine library's functions: everything
# points down.
clean_tree() {
  local t=$1
  mkdir -p "$t"/{platform/{sys,ini,graphics,backend/{x11,wayland,headless},ui/detail},controls,panel,app,tests/engine/fix/sim,build}
  mkdir -p "$t"/engine/{base,paper,fix/venue,protocol,notify,bridge,server,processes/{paper,fix},library}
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
  echo '#include "engine/LibraryFuncs.h"' >"$t/panel/MainFrmCommands.cpp"
  echo '#include <stdint.h>' >"$t/engine/LibraryFuncs.h"
  echo '#include <cstdint>' >"$t/engine/base/Journal.h"
  echo '#include "engine/base/Journal.h"' >"$t/engine/paper/SimCore.h"
  echo '#include "engine/base/Journal.h"' >"$t/engine/protocol/Protocol.h"
  echo '#include "engine/base/Journal.h"' >"$t/engine/notify/Notifier.h"
  printf '#include "engine/protocol/Protocol.h"\n#include "engine/notify/Notifier.h"\n' \
    >"$t/engine/bridge/Bridge.h"
  echo '#include "engine/protocol/Protocol.h"' >"$t/engine/server/Server.h"
  printf '#include "engine/server/Server.h"\n#include "engine/paper/SimCore.h"\n' \
    >"$t/engine/processes/paper/PaperServer.h"
  printf '#include "engine/server/Server.h"\n#include "engine/fix/FixEngine.h"\n' \
    >"$t/engine/processes/fix/FixServer.h"
  printf '#include "engine/LibraryFuncs.h"\n#include "engine/bridge/Bridge.h"\n#include "%s"\n' \
    engine/paper/SimCore.h >"$t/engine/library/Exports.cpp"
  echo '#include "engine/notify/Notifier.h"' >"$t/engine/library/Runtime.h"
  echo '#include "panel/MainFrm.h"' >"$t/app/main.cpp"
  # Tests and build trees may include anything.
  echo '#include "app/main.cpp"' >"$t/tests/Everything.cpp"
  echo '#include "panel/MainFrm.h"' >"$t/build/Generated.h"
  # The QuickFIX layer and the tests' venue simulator include QuickFIX; the engine does not.
  echo '#include <quickfix/Session.h>' >"$t/engine/fix/venue/QuickFixVenue.cpp"
  echo '#include <quickfix/SocketAcceptor.h>' >"$t/tests/engine/fix/sim/VenueSimulator.cpp"
  printf '#include "engine/fix/venue/Venue.h"\n#include "engine/base/Journal.h"\n' \
    >"$t/engine/fix/FixEngine.h"
  echo '#include "Venue.h"' >>"$t/engine/fix/venue/QuickFixVenue.cpp"
  echo '' >"$t/engine/fix/venue/Venue.h"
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
  # The two sides meet only at engine/LibraryFuncs.h.
  "platform/sys/Strings.h|engine/base/Journal.h|platform must not include engine/*"
  "controls/DOVEdit.h|engine/bridge/Bridge.h|controls must not include engine/*"
  "panel/MainFrm.h|engine/paper/SimCore.h|panel must not include engine/*"
  "app/main.cpp|engine/processes/paper/PaperServer.h|app must not include engine/*"
  "engine/base/Journal.h|platform/sys/Strings.h|engine must not include platform"
  "engine/LibraryFuncs.h|controls/DOVEdit.h|engine must not include controls"
  "engine/library/Exports.cpp|panel/MainFrm.h|engine must not include panel"
  "engine/processes/paper/PaperServer.h|app/main.cpp|engine must not include app"
  # The engine side's layers.
  "engine/base/Journal.h|engine/paper/SimCore.h|engine/base must not include engine/paper"
  "engine/base/Journal.h|engine/protocol/Protocol.h|engine/base must not include engine/protocol"
  "engine/base/Journal.h|engine/notify/Notifier.h|engine/base must not include engine/notify"
  "engine/base/Journal.h|engine/bridge/Bridge.h|engine/base must not include engine/bridge"
  "engine/base/Journal.h|engine/server/Server.h|engine/base must not include engine/server"
  "engine/base/Journal.h|engine/processes/paper/PaperServer.h|engine/base must not include engine/processes"
  "engine/base/Journal.h|engine/LibraryFuncs.h|engine/base must not include engine/LibraryFuncs.h"
  "engine/base/Journal.h|../library/Exports.cpp|engine/base must not include engine/library"
  "engine/paper/SimCore.h|engine/protocol/Protocol.h|engine/paper must not include engine/protocol"
  "engine/paper/SimCore.h|engine/notify/Notifier.h|engine/paper must not include engine/notify"
  "engine/paper/SimCore.h|engine/bridge/Bridge.h|engine/paper must not include engine/bridge"
  "engine/paper/SimCore.h|engine/server/Server.h|engine/paper must not include engine/server"
  "engine/paper/SimCore.h|engine/processes/paper/PaperServer.h|engine/paper must not include engine/processes"
  "engine/paper/SimCore.h|engine/LibraryFuncs.h|engine/paper must not include engine/LibraryFuncs.h"
  "engine/paper/SimCore.h|engine/library/Exports.cpp|engine/paper must not include engine/library"
  "engine/protocol/Protocol.h|engine/paper/SimCore.h|engine/protocol must not include engine/paper"
  "engine/protocol/Protocol.h|engine/notify/Notifier.h|engine/protocol must not include engine/notify"
  "engine/protocol/Protocol.h|engine/bridge/Bridge.h|engine/protocol must not include engine/bridge"
  "engine/protocol/Protocol.h|engine/server/Server.h|engine/protocol must not include engine/server"
  "engine/protocol/Protocol.h|engine/processes/paper/PaperServer.h|engine/protocol must not include engine/processes"
  "engine/protocol/Protocol.h|engine/LibraryFuncs.h|engine/protocol must not include engine/LibraryFuncs.h"
  "engine/protocol/Protocol.h|engine/library/Exports.cpp|engine/protocol must not include engine/library"
  "engine/notify/Notifier.h|engine/paper/SimCore.h|engine/notify must not include engine/paper"
  "engine/notify/Notifier.h|engine/protocol/Protocol.h|engine/notify must not include engine/protocol"
  "engine/notify/Notifier.h|engine/bridge/Bridge.h|engine/notify must not include engine/bridge"
  "engine/notify/Notifier.h|engine/server/Server.h|engine/notify must not include engine/server"
  "engine/notify/Notifier.h|engine/processes/paper/PaperServer.h|engine/notify must not include engine/processes"
  "engine/notify/Notifier.h|engine/LibraryFuncs.h|engine/notify must not include engine/LibraryFuncs.h"
  "engine/notify/Notifier.h|../library/Runtime.h|engine/notify must not include engine/library"
  "engine/bridge/Bridge.h|engine/paper/SimCore.h|engine/bridge must not include engine/paper"
  "engine/bridge/Bridge.h|engine/server/Server.h|engine/bridge must not include engine/server"
  "engine/bridge/Bridge.h|engine/processes/paper/PaperServer.h|engine/bridge must not include engine/processes"
  "engine/bridge/Bridge.h|engine/LibraryFuncs.h|engine/bridge must not include engine/LibraryFuncs.h"
  "engine/bridge/Bridge.h|engine/library/Exports.cpp|engine/bridge must not include engine/library"
  "engine/server/Server.h|engine/paper/SimCore.h|engine/server must not include engine/paper"
  "engine/server/Server.h|engine/bridge/Bridge.h|engine/server must not include engine/bridge"
  "engine/server/Server.h|engine/processes/paper/PaperServer.h|engine/server must not include engine/processes"
  "engine/server/Server.h|engine/LibraryFuncs.h|engine/server must not include engine/LibraryFuncs.h"
  "engine/server/Server.h|engine/library/Exports.cpp|engine/server must not include engine/library"
  "engine/processes/paper/PaperServer.h|engine/bridge/Bridge.h|engine/processes must not include engine/bridge"
  "engine/processes/paper/PaperServer.h|engine/LibraryFuncs.h|engine/processes must not include engine/LibraryFuncs.h"
  "engine/processes/paper/PaperServer.h|engine/library/Exports.cpp|engine/processes must not include engine/library"
  "engine/library/Exports.cpp|engine/server/Server.h|engine/library must not include engine/server"
  "engine/library/Exports.cpp|engine/processes/paper/PaperServer.h|engine/library must not include engine/processes"
  # The FIX engine: a core beside the paper core, over a QuickFIX layer of its own types.
  "engine/base/Journal.h|engine/fix/FixEngine.h|engine/base must not include engine/fix"
  "engine/paper/SimCore.h|engine/fix/venue/Venue.h|engine/paper must not include engine/fix"
  "engine/fix/FixEngine.h|engine/paper/SimCore.h|engine/fix must not include engine/paper"
  "engine/fix/FixEngine.h|engine/protocol/Protocol.h|engine/fix must not include engine/protocol"
  "engine/fix/FixEngine.h|engine/notify/Notifier.h|engine/fix must not include engine/notify"
  "engine/fix/FixEngine.h|engine/bridge/Bridge.h|engine/fix must not include engine/bridge"
  "engine/fix/FixEngine.h|engine/server/Server.h|engine/fix must not include engine/server"
  "engine/fix/FixEngine.h|engine/processes/fix/FixServer.h|engine/fix must not include engine/processes"
  "engine/fix/venue/Venue.h|engine/LibraryFuncs.h|engine/fix must not include engine/LibraryFuncs.h"
  "engine/fix/FixEngine.h|engine/library/Exports.cpp|engine/fix must not include engine/library"
  "engine/fix/venue/QuickFixVenue.cpp|engine/base/Journal.h|engine/fix/venue must not include engine/base"
  "engine/fix/venue/Venue.h|../FixEngine.h|engine/fix/venue must not include engine/fix/*.*"
  "engine/protocol/Protocol.h|engine/fix/FixEngine.h|engine/protocol must not include engine/fix"
  "engine/notify/Notifier.h|engine/fix/FixEngine.h|engine/notify must not include engine/fix"
  "engine/bridge/Bridge.h|engine/fix/venue/Venue.h|engine/bridge must not include engine/fix"
  "engine/server/Server.h|engine/fix/FixEngine.h|engine/server must not include engine/fix"
  "engine/processes/paper/PaperServer.h|engine/fix/FixEngine.h|engine/processes/paper must not include engine/fix"
  "engine/processes/paper/PaperServer.h|engine/processes/fix/FixServer.h|engine/processes/paper must not include engine/processes/fix"
  "engine/processes/fix/FixServer.h|engine/paper/SimCore.h|engine/processes/fix must not include engine/paper"
  "engine/processes/fix/FixServer.h|../paper/PaperServer.h|engine/processes/fix must not include engine/processes/paper"
  "engine/processes/fix/FixServer.h|engine/library/Runtime.h|engine/processes must not include engine/library"
  "engine/library/Exports.cpp|engine/fix/FixEngine.h|engine/library must not include engine/fix"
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
for file in engine/fix/FixEngine.h tests/Everything.cpp; do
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
