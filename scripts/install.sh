#!/usr/bin/env bash
# Installs the panel for the current user, or removes it again.
#
#   scripts/install.sh                  build and install into ~/.local
#   scripts/install.sh --uninstall      remove what the install put there; keep the settings
#                                       (Vorandel.ini), the captures (Screens/) and the
#                                       engine's journal (~/.local/state/vorandel)
#   scripts/install.sh --uninstall --purge   remove the settings, the captures and the journal too
#   --prefix DIR                        install into DIR instead of ~/.local
#   --build-dir DIR                     reuse or make the build there (default build-install)
#   --no-build                          install what the build folder holds, without building
#
# The executable and libVorandel.so go to <prefix>/lib/vorandel, a folder of the user's own,
# because the program keeps its settings and captures beside the executable, and so do the
# engine processes: the paper engine, vorandel-paper, and the engine that trades on a FIX
# venue, vorandel-fix, with the FIX 4.4 data dictionary it reads (vorandel-fix44.xml). The
# launchers <prefix>/bin/vorandel, vorandel-paper and vorandel-fix are links to them; the
# desktop entry and the icon go to <prefix>/share.
# Installing again updates the program and keeps the settings and the captures.
set -euo pipefail
cd "$(dirname "$0")/.."

prefix="$HOME/.local"
build="build-install"
mode=install
purge=""
build_first=1
while (($#)); do
  case "$1" in
  --prefix) prefix=${2:?--prefix needs a folder}; shift ;;
  --build-dir) build=${2:?--build-dir needs a folder}; shift ;;
  --uninstall) mode=uninstall ;;
  --purge) purge=1 ;;
  --no-build) build_first="" ;;
  -h | --help) sed -n '2,20s/^# \{0,1\}//p' "$0"; exit 0 ;;
  *) echo "install.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
  shift
done
if [ -n "$purge" ] && [ "$mode" != uninstall ]; then
  echo "install.sh: --purge goes with --uninstall" >&2
  exit 2
fi
[[ "$prefix" = /* ]] || prefix="$PWD/$prefix"
folder="$prefix/lib/vorandel"
manifest="$folder/install-manifest.txt"
# Where the engine keeps its journal when it runs without a terminal.
state_home=${XDG_STATE_HOME:-}
[[ "$state_home" = /* ]] || state_home="$HOME/.local/state"
journal="$state_home/vorandel"

# Removes the files a manifest names (paths relative to the prefix), then the folders that
# became empty, up to but not including the prefix's shared folders (bin, share/applications,
# the hicolor theme...), which other programs use too.
remove_listed() {
  local rel dir
  while IFS= read -r rel; do
    [ -n "$rel" ] || continue
    rm -f -- "${prefix:?}/$rel"
    dir=$(dirname -- "$rel")
    while [ "$dir" != . ]; do
      case "$dir" in
      bin | lib | share | share/applications | share/icons | share/icons/hicolor) break ;;
      esac
      rmdir -- "$prefix/$dir" 2>/dev/null || break
      dir=$(dirname -- "$dir")
    done
  done
}

# Icon caches older than their theme folder are not trusted, so the new icon is found.
touch_theme() {
  [ ! -d "$prefix/share/icons/hicolor" ] || touch "$prefix/share/icons/hicolor"
}

if [ "$mode" = uninstall ]; then
  if [ -f "$manifest" ]; then
    # The manifest lists itself; read it whole before it goes.
    listed=$(cat "$manifest")
    remove_listed <<<"$listed"
  elif [ -z "$purge" ] || [ ! -d "$folder" ]; then
    echo "install.sh: Vorandel is not installed in $prefix (no $manifest)" >&2
    exit 1
  fi
  # The fonts the panel found, kept to start faster: found again whenever they are missing.
  rm -rf -- "${XDG_CACHE_HOME:-$HOME/.cache}/vorandel"
  if [ -n "$purge" ]; then
    rm -rf -- "$folder/Vorandel.ini" "$folder/Screens" "$journal"
    rmdir -- "$folder" 2>/dev/null || true
  fi
  touch_theme
  if [ -d "$folder" ]; then
    kept=$(find "$folder" -mindepth 1 -maxdepth 1 -printf '%f\n' | sort | tr '\n' ' ')
    echo "Vorandel removed from $prefix; kept in $folder: $kept"
  else
    echo "Vorandel removed from $prefix."
  fi
  [ ! -d "$journal" ] || echo "The engine's journal is kept in $journal."
  [ ! -d "$folder" ] && [ ! -d "$journal" ] ||
    echo "(scripts/install.sh --uninstall --purge removes them too)"
  exit 0
fi

if [ -n "$build_first" ]; then
  scripts/deps.sh
  # Optimised as the tested build is (-O2, no assertions), without tests or benchmarks; the
  # debugging information is stripped from the installed copies.
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORANDEL_TESTS=OFF \
    -DVORANDEL_BENCH=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)" --target vorandel Vorandel vorandel-paper vorandel-fix \
    vorandel_icon_files
fi
old=""
[ ! -f "$manifest" ] || old=$(cat "$manifest")
cmake --install "$build" --prefix "$prefix" --strip >/dev/null
# What an earlier version installed and this one no longer does.
if [ -n "$old" ]; then
  comm -23 <(sort <<<"$old") <(sort "$manifest") | remove_listed
fi
touch_theme
echo "Vorandel installed in $folder; start it with 'vorandel' or from the applications menu."
echo "The paper engine as a process: 'vorandel-paper' (see 'vorandel-paper --help')."
echo "Trading on a FIX venue: 'vorandel-fix CONFIG' (see 'vorandel-fix --help')."
case ":$PATH:" in
*":$prefix/bin:"*) ;;
*) echo "Note: $prefix/bin is not on your PATH; start the panel as $prefix/bin/vorandel." ;;
esac
