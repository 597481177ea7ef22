#!/usr/bin/env bash
# Fails when one of our own sources includes a header from a layer above its own. The layers,
# from the bottom: sys; ini and graphics; backend; ui; controls; panel; app. An include may
# point down or sideways within its folder, never up. In the backend, the compositor's pictures
# (wayland) sit below the X11 backend, which uses them, and beside the headless one.
# Also fails when a source outside the QuickFIX layer (fix/venue, and the tests' venue
# simulator) includes QuickFIX.
#
#   scripts/check-layers.sh [ROOT]    ROOT: the tree to check (default: this repository)
#
# Prints each upward include as "file:line: #include "..." points up: <rule>" and exits 1;
# exits 0 when there is none.
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"

# <folder> <folder it must not include> <why>. A folder includes its subfolders.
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
)

froms=() tos=() whys=()
for rule in "${rules[@]}"; do
  read -r from to why <<<"$rule"
  froms+=("$from") tos+=("$to") whys+=("$why")
done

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

mapfile -d '' files < <(find . \( -path ./.git -o -path './build*' \) -prune -o -type f \
  \( -path './platform/*' -o -path './controls/*' -o -path './panel/*' \) \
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
    if [[ "$file" == "${froms[i]}"/* && "$target" == "${tos[i]}"/* ]]; then
      echo "$file:$lineno: #include \"$inc\" points up: ${whys[i]} (${froms[i]} must not include ${tos[i]})"
      failures=$((failures + 1))
    fi
  done
done < <(((${#files[@]})) && grep -HnE "$include_re" -- "${files[@]}" || true)

# QuickFIX's headers need C++14 and the rest of the program is C++20: only the small layer that
# wraps it in our own types may include them.
mapfile -d '' sources < <(find . \( -path ./.git -o -path './build*' \) -prune -o -type f \
  \( -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cpp' \) -print0 | sort -z)
quickfix_re='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](quickfix/[^">]+)[">]'
while IFS= read -r hit; do
  file=${hit%%:*} rest=${hit#*:}
  file=${file#./} lineno=${rest%%:*} line=${rest#*:}
  [[ "$line" =~ $quickfix_re ]] || continue
  case "$file" in fix/venue/* | tests/fix/sim/*) continue ;; esac
  echo "$file:$lineno: #include <${BASH_REMATCH[1]}> outside the QuickFIX layer (only fix/venue includes QuickFIX)"
  failures=$((failures + 1))
done < <(((${#sources[@]})) && grep -HnE "$quickfix_re" -- "${sources[@]}" || true)

if ((failures)); then
  echo "check-layers: $failures include(s) point up the layers" >&2
  exit 1
fi
echo "check-layers: ${#files[@]} files, every include points down"
