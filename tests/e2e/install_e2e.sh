#!/usr/bin/env bash
# The per-user install as a new user meets it, in a fresh HOME (with a space in its path) on
# Xvfb with openbox: install, start from the launcher on the PATH, exit, start from the desktop
# entry (the engine's journal kept in the user's state folder), re-install over a changed
# program, uninstall, purge; the engine processes (the paper engine's and the FIX venue's, with
# its data dictionary) and their launchers come and go with the panel. It installs the build at hand rather than building again.
# Usage: install_e2e.sh <build dir>
source "$(dirname "$0")/lib.sh"
build=$1
install_sh="$(cd "$(dirname "$0")/../.." && pwd)/scripts/install.sh"

e2e_setup_x
export HOME="$E2E_DIR/home of tester"
export XDG_RUNTIME_DIR="$E2E_DIR/run"
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_DATA_DIRS
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
export PATH="$HOME/.local/bin:$PATH"
folder="$HOME/.local/lib/vorandel"
entry="$HOME/.local/share/applications/vorandel.desktop"

install_it() {
    "$install_sh" --no-build --build-dir "$build" >"$E2E_DIR/install.log" 2>&1 ||
        e2e_fail "install: $(cat "$E2E_DIR/install.log")"
}

# Waits for the panel of a process, checks what the desktop sees of its window, presses Exit
# and waits for the process to end.
run_and_exit() {
    local pid=$1 how=$2 w x y class icon
    w=$(e2e_wait_window "$pid") || e2e_fail "no window when started $how"
    class=$(xprop -id "$w" WM_CLASS | sed -n 's/.*", "\(.*\)"$/\1/p')
    [ "$class" = "$(sed -n 's/^StartupWMClass=//p' "$entry")" ] ||
        e2e_fail "WM_CLASS class \"$class\" is not the entry's StartupWMClass"
    # Read whole before it is searched: grep -q stops early, and pipefail would count xprop's
    # broken pipe as a failure. The icons follow the first frame, which they would only delay.
    e2e_wait_first_frame "$w" || e2e_fail "no first frame ($how)"
    icon=$(xprop -id "$w" _NET_WM_ICON)
    grep -q 'Icon (48 x 48):' <<<"$icon" || e2e_fail "no window icon ($how)"
    read -r x y _ _ <<<"$(e2e_geometry "$w")"
    xdotool mousemove $((x + 118)) $((y + 13)) click 1
    e2e_wait_exit "$pid" || e2e_fail "Exit did not end the panel started $how"
    [ "$E2E_RC" = 0 ] || e2e_fail "the panel started $how ended with $E2E_RC"
}

# ---- the install
install_it
[ -x "$folder/vorandel" ] && [ -f "$folder/libVorandel.so" ] || e2e_fail "program not in $folder"
[ "$(readlink -f "$HOME/.local/bin/vorandel")" = "$folder/vorandel" ] ||
    e2e_fail "the launcher does not lead to $folder/vorandel"
[ "$(readlink -f "$HOME/.local/bin/vorandel-paper")" = "$folder/vorandel-paper" ] ||
    e2e_fail "no launcher leads to $folder/vorandel-paper"
(cd "$HOME" && vorandel-paper --help) | grep -q VORANDEL_ENGINE_SOCKET ||
    e2e_fail "vorandel-paper from the PATH gives no usage"
[ "$(readlink -f "$HOME/.local/bin/vorandel-fix")" = "$folder/vorandel-fix" ] ||
    e2e_fail "no launcher leads to $folder/vorandel-fix"
[ -f "$folder/vorandel-fix44.xml" ] || e2e_fail "no FIX data dictionary in $folder"
# From the PATH, on a config that names no data dictionary: it reads the one installed beside
# it (without it, the start ends at once with one line), serves, and stops cleanly. No venue
# listens on the port it is given; it keeps trying until it is stopped.
cat >"$E2E_DIR/fix.cfg" <<CFG
[SESSION]
SenderCompID=VORANDEL
TargetCompID=VENUE
SocketConnectHost=127.0.0.1
SocketConnectPort=1
FileStorePath=$E2E_DIR/fix-store
FileLogPath=$E2E_DIR/fix-log
Symbol=EURUSD
LotQuantity=100000
Digits=5
CFG
(cd "$HOME" && VORANDEL_ENGINE_SOCKET="$E2E_DIR/fix.sock" \
    VORANDEL_ENGINE_JOURNAL="$E2E_DIR/fix-journal.log" exec vorandel-fix "$E2E_DIR/fix.cfg") \
    2>"$E2E_DIR/fix-stderr.txt" &
E2E_PIDS+=($!)
fix_pid=$!
e2e_wait_for 'grep -q "serving the engine protocol" "$E2E_DIR/fix-journal.log" 2>/dev/null ||
              ! kill -0 $fix_pid 2>/dev/null' || e2e_fail "vorandel-fix did not start serving"
kill -TERM "$fix_pid" 2>/dev/null
e2e_wait_exit "$fix_pid" || e2e_fail "vorandel-fix did not stop on SIGTERM"
[ "$E2E_RC" = 0 ] ||
    e2e_fail "vorandel-fix from the PATH ended with $E2E_RC: $(cat "$E2E_DIR/fix-stderr.txt")"
grep -q "engine started: vorandel-fix" "$E2E_DIR/fix-journal.log" ||
    e2e_fail "vorandel-fix journalled no start: $(cat "$E2E_DIR/fix-journal.log")"
desktop-file-validate "$entry" || e2e_fail "the desktop entry is not valid"
grep -qx 'Icon=vorandel' "$entry" || e2e_fail "entry names no icon: $(cat "$entry")"
for size in 16 22 24 32 48 64 128 256; do
    png="$HOME/.local/share/icons/hicolor/${size}x$size/apps/vorandel.png"
    [ "$(identify -format '%wx%h' "$png" 2>/dev/null)" = "${size}x$size" ] ||
        e2e_fail "no ${size}px icon in the theme"
done

# ---- started from the launcher on the PATH, in another folder: the settings go beside the
# real executable, not beside the launcher nor into the working folder.
cd "$HOME" || e2e_fail "no HOME"
(exec vorandel) >>"$E2E_DIR/panel.log" 2>&1 &
E2E_PIDS+=($!)
run_and_exit $! "from the launcher"
[ -f "$folder/Vorandel.ini" ] || e2e_fail "no Vorandel.ini in $folder: $(ls -A "$folder")"
[ ! -e "$HOME/.local/bin/Vorandel.ini" ] && [ ! -e "$HOME/Vorandel.ini" ] ||
    e2e_fail "Vorandel.ini written beside the launcher or in the working folder"
mkdir -p "$folder/Screens"
echo capture >"$folder/Screens/#7_Open.png"
settings=$(cat "$folder/Vorandel.ini")

# ---- a re-install over an older program: the program is replaced, what the older one installed
# and this one does not is removed, the settings and the captures stay.
echo "not the program" >"$folder/vorandel"
old_icon="$HOME/.local/share/icons/hicolor/scalable/apps/vorandel.svg"
mkdir -p "$(dirname "$old_icon")" && echo '<svg/>' >"$old_icon"
echo "share/icons/hicolor/scalable/apps/vorandel.svg" >>"$folder/install-manifest.txt"
install_it
[ ! -e "$old_icon" ] && [ ! -e "$HOME/.local/share/icons/hicolor/scalable" ] ||
    e2e_fail "the older version's icon is still there"
[ "$(cat "$folder/Vorandel.ini")" = "$settings" ] || e2e_fail "the re-install changed the settings"
[ -f "$folder/Screens/#7_Open.png" ] || e2e_fail "the re-install lost the captures"

# ---- started from the desktop entry's Exec line, by the desktop's own launcher
cd / || e2e_fail "no root folder"
gio launch "$entry" >>"$E2E_DIR/panel.log" 2>&1 || e2e_fail "gio launch failed"
e2e_wait_for 'pid=$(pgrep -f -x "$folder/vorandel" | head -1 || true); [ -n "$pid" ]' ||
    e2e_fail "the desktop entry started no panel: $(sed -n 's/^Exec=//p' "$entry")"
# Not our child: e2e_wait_exit cannot wait for it, so its end is watched instead.
w=$(e2e_wait_window "$pid") || e2e_fail "no window when started from the desktop entry"
read -r x y _ _ <<<"$(e2e_geometry "$w")"
xdotool mousemove $((x + 118)) $((y + 13)) click 1
e2e_wait_for '! kill -0 "$pid" 2>/dev/null' ||
    { kill -9 "$pid"; e2e_fail "Exit did not end the panel started from the entry"; }
[ -f "$folder/Vorandel.ini" ] || e2e_fail "no Vorandel.ini after the start from the entry"
# Started without a terminal, the engine keeps its journal in the user's state folder.
journal="$HOME/.local/state/vorandel/journal.log"
[ "$(grep -c 'engine started: .*, journal '"$journal"'$' "$journal")" = 2 ] ||
    e2e_fail "the two starts left no journal in $journal: $(ls -lA "$(dirname "$journal")" 2>&1)"

# ---- uninstall: the program goes, the settings and the captures stay; purge takes them too
"$install_sh" --uninstall >"$E2E_DIR/install.log" 2>&1 || e2e_fail "uninstall: $(cat "$E2E_DIR/install.log")"
left=$(cd "$HOME" && find . -type f | sort)
[ "$left" = "$(printf '%s\n' "./.local/lib/vorandel/Screens/#7_Open.png" "./.local/lib/vorandel/Vorandel.ini" "./.local/state/vorandel/journal.log")" ] ||
    e2e_fail "after the uninstall, files left: $left"
"$install_sh" --uninstall --purge >"$E2E_DIR/install.log" 2>&1 || e2e_fail "purge: $(cat "$E2E_DIR/install.log")"
left=$(cd "$HOME" && find . -mindepth 1 | sort | tr '\n' ' ')
[ "$left" = "./.cache ./.local ./.local/bin ./.local/lib ./.local/share ./.local/share/applications ./.local/share/icons ./.local/share/icons/hicolor ./.local/state " ] ||
    e2e_fail "after the purge, left in HOME: $left"
echo "install, two starts, re-install, uninstall and purge: fine"
