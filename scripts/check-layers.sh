#!/usr/bin/env bash
# Fails when one of our own sources includes a header from a layer above its own. Two sides meet
# only at engine/LibraryFuncs.h, the engine library's 22 functions:
# - the panel side, from the bottom: platform/sys; ini and graphics; backend; ui; controls;
#   panel; app. In the backend, the compositor's pictures (wayland) sit below the X11 backend,
#   which uses them, and beside the headless one;
# - the engine side, from the bottom: engine/base; the engines' cores (the paper core
#   engine/paper, and the FIX engine engine/fix over its QuickFIX layer engine/fix/venue, which
#   knows only its own types), the protocol (engine/protocol) and the desktop's notifications
#   (engine/notify); the bridge (engine/bridge) and the server (engine/server); the engine
#   processes (engine/processes, each its own program on its own core) and the library
#   (engine/library) with LibraryFuncs.h.
# An include may point down or sideways within its folder, never up, and never across but
# through LibraryFuncs.h. Tests, benchmarks and build trees may include anything.
# Also fails when a source outside the QuickFIX layer (engine/fix/venue, and the tests' venue
# simulator) includes QuickFIX.
#
#   scripts/check-layers.sh [ROOT]    ROOT: the tree to check (default: this repository)
#
# Prints each upward include as "file:line: #include "..." points up: <rule>" and exits 1;
# exits 0 when there is none.
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"

# <folder> <what it must not include, comma-separated> <why>. A folder includes its subfolders;
# "engine/*" is every folder inside engine/, but not the files at its top; "engine/fix/*.*" is
# the files at the top of engine/fix, but none of its folders.
panel_side=platform,controls,panel,app
engine_below_library=engine/LibraryFuncs.h,engine/library
rules=(
  "platform/sys       platform/ini       sys is the bottom layer"
  "platform/sys       platform/graphics  sys is the bottom layer"
  "platform/sys       platform/backend   sys, ini and graphics sit below the backend"
  "platform/ini       platform/backend   sys, ini and graphics sit below the backend"
  "platform/graphics  platform/backend   sys, ini and graphics sit below the backend"
  "platform/sys       platform/ui        sys, ini and graphics sit below the ui layer"
  "platform/ini       platform/ui        sys, ini and graphics sit below the ui layer"
  "platform/graphics  platform/ui        sys, ini and graphics sit below the ui layer"
  "platform/backend   platform/ui        the backend sits below the ui layer"
  "platform/backend/wayland  platform/backend/x11       the compositor's pictures know nothing of X"
  "platform/backend/wayland  platform/backend/headless  the compositor's pictures stand beside the headless backend"
  "platform           controls           the platform knows nothing of the controls"
  "platform           panel              the platform knows nothing of the panel"
  "platform           app                the platform knows nothing of the program"
  "controls           panel              the controls know nothing of the panel"
  "controls           app                the controls know nothing of the program"
  "panel              app                the panel knows nothing of the program"
  "platform           engine/*           the panel side meets the engine side only at engine/LibraryFuncs.h"
  "controls           engine/*           the panel side meets the engine side only at engine/LibraryFuncs.h"
  "panel              engine/*           the panel side meets the engine side only at engine/LibraryFuncs.h"
  "app                engine/*           the panel side meets the engine side only at engine/LibraryFuncs.h"
  "engine             $panel_side        the engine side knows nothing of the panel side"
  "engine/base        engine/paper,engine/fix,engine/protocol,engine/notify,engine/bridge,engine/server,engine/processes,$engine_below_library  the base is the bottom of the engine side"
  "engine/paper       engine/protocol,engine/notify,engine/bridge,engine/server,engine/processes,$engine_below_library  the paper core knows no protocol, no desktop, no process and no library"
  "engine/paper       engine/fix         one engine's core knows nothing of another's"
  "engine/fix         engine/paper       one engine's core knows nothing of another's"
  "engine/fix         engine/protocol,engine/notify,engine/bridge,engine/server,engine/processes,$engine_below_library  the FIX engine knows no protocol, no desktop, no process and no library"
  "engine/fix/venue   engine/base,engine/fix/*.*  the QuickFIX layer is C++14 and knows only its own types"
  "engine/protocol    engine/paper,engine/fix,engine/notify,engine/bridge,engine/server,engine/processes,$engine_below_library  the protocol knows no engine, no desktop, no process and no library"
  "engine/notify      engine/paper,engine/fix,engine/protocol,engine/bridge,engine/server,engine/processes,$engine_below_library  the desktop's notifications know no engine, no process and no library"
  "engine/bridge      engine/paper,engine/fix,engine/server,engine/processes,$engine_below_library  the bridge knows no engine and no process, only the protocol"
  "engine/server      engine/paper,engine/fix,engine/bridge,engine/processes,$engine_below_library  the server knows an engine only by the hooks it calls"
  "engine/processes   engine/bridge,$engine_below_library  an engine process knows nothing of the library"
  "engine/processes/paper  engine/fix,engine/processes/fix  each engine process is a program of its own on its own core"
  "engine/processes/fix    engine/paper,engine/processes/paper  each engine process is a program of its own on its own core"
  "engine/library     engine/server,engine/processes  the library knows no engine process"
  "engine/library     engine/fix         the FIX engine runs only in its own process"
)

froms=() tos=() whys=()
for rule in "${rules[@]}"; do
  read -r from targets why <<<"$rule"
  IFS=, read -ra targets <<<"$targets"
  for to in "${targets[@]}"; do
    froms+=("$from") tos+=("$to") whys+=("$why")
  done
done

# Whether target (a path from the root) lies in the folder or is the file that `to` names.
inside() {
  local to=$2
  case "$to" in
  */\*.\*) local top=${to%\*.\*}; [[ "$1" == "$top"* && "${1#"$top"}" != */* ]] ;;
  */\*) [[ "$1" == "${to%\*}"*/* ]] ;;
  *) [[ "$1" == "$to" || "$1" == "$to"/* ]] ;;
  esac
}

# Sets target to "a/b/../c/d.h" as "a/c/d.h", without touching the file system.
normalize() {
  local -a parts out=()
  local p
  IFS=/ read -ra parts <<<"$1"
  for p in "${parts[@]}"; do
    case "$p" in
    "" | .) ;;
    ..) ((${#out[@]})) && unset 'out[${#out[@]}-1]' ;;
    *) out+=("$p") ;;
    esac
  done
  local IFS=/
  target="${out[*]}"
}

# Every source of our own: the rules say which folders they bind.
mapfile -d '' files < <(find . \( -path ./.git -o -path './build*' \) -prune -o -type f \
  \( -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cpp' \) -print0 | sort -z)

failures=0
include_re='^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]+)[">]'
while IFS= read -r hit; do
  file=${hit%%:*} rest=${hit#*:}
  file=${file#./} lineno=${rest%%:*} line=${rest#*:}
  [[ "$line" =~ $include_re ]] || continue
  inc=${BASH_REMATCH[1]}
  # Our includes are written from the root ("platform/ui/Forms.h"); one written relative to
  # its own file ("../ui/Forms.h", or a neighbour's name) is taken as the file it names.
  if [[ "$inc" == ./* || "$inc" == ../* || -e "${file%/*}/$inc" ]]; then
    normalize "${file%/*}/$inc"
  else
    normalize "$inc"
  fi
  for i in "${!froms[@]}"; do
    if [[ "$file" == "${froms[i]}"/* ]] && inside "$target" "${tos[i]}"; then
      echo "$file:$lineno: #include \"$inc\" points up: ${whys[i]} (${froms[i]} must not include ${tos[i]})"
      failures=$((failures + 1))
    fi
  done
done < <(((${#files[@]})) && grep -HnE "$include_re" -- "${files[@]}" || true)

# QuickFIX's headers need C++14 and the rest of the program is C++20: only the small layer that
# wraps it in our own types may include them.
quickfix_re='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](quickfix/[^">]+)[">]'
while IFS= read -r hit; do
  file=${hit%%:*} rest=${hit#*:}
  file=${file#./} lineno=${rest%%:*} line=${rest#*:}
  [[ "$line" =~ $quickfix_re ]] || continue
  case "$file" in engine/fix/venue/* | tests/engine/fix/sim/*) continue ;; esac
  echo "$file:$lineno: #include <${BASH_REMATCH[1]}> outside the QuickFIX layer (only engine/fix/venue includes QuickFIX)"
  failures=$((failures + 1))
done < <(((${#files[@]})) && grep -HnE "$quickfix_re" -- "${files[@]}" || true)

if ((failures)); then
  echo "check-layers: $failures include(s) point up the layers" >&2
  exit 1
fi
echo "check-layers: ${#files[@]} files, every include points down"
