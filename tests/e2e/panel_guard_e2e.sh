#!/usr/bin/env bash
# The single-instance guard when another local user took the panel's folder in the temp folder
# first, on Xvfb with openbox. Without XDG_RUNTIME_DIR that folder, vorandel-<uid>, is where
# the lock lives; the user nobody makes it here, so the test needs root.
# Usage: panel_guard_e2e.sh <build dir> <case>
#   taken_folder: the lock goes to the user's cache folder, the panel says so on standard
#                 error, and a second copy is still kept out.
#   no_folder:    with no home either, the panel refuses to start with a clear message.
source "$(dirname "$0")/lib.sh"
build=$1
case_name=$2

[ "$(id -u)" = 0 ] || { echo "SKIP: needs root, to have the user nobody make the folder"; exit 77; }
as_nobody=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups)
"${as_nobody[@]}" true 2>/dev/null || { echo "SKIP: cannot run as nobody here"; exit 77; }

e2e_setup "$build"
tmp="$E2E_DIR/tmp"
chmod 0711 "$E2E_DIR" # nobody passes through to the temp folder
mkdir -m 1777 "$tmp"
"${as_nobody[@]}" mkdir -m 700 "$tmp/vorandel-0"
taken="$tmp/vorandel-0 belongs to another user"

# Starts the program without a runtime folder, with the temp folder above and the given home
# ("" for none); the pid is in E2E_LAST, what it says in $E2E_DIR/panel.log.
start_panel() {
    local home_env=(HOME="$1")
    [ -n "$1" ] || home_env=(-u HOME)
    (cd "$E2E_DIR" && exec env -u XDG_RUNTIME_DIR -u XDG_CACHE_HOME "${home_env[@]}" TMPDIR="$tmp" \
        ./vorandel) >>"$E2E_DIR/panel.log" 2>&1 &
    E2E_LAST=$!
    E2E_PIDS+=("$E2E_LAST")
}

# The one window of a copy that shows no panel, closed with Return.
answer_box() {
    local pid=$1 box
    box=$(e2e_wait_window "$pid") || e2e_fail "no message box from pid $pid"
    read -r _ _ bw bh <<<"$(e2e_geometry "$box")"
    [ "$bw $bh" != "132 334" ] || e2e_fail "a panel instead of a message box"
    xdotool windowactivate --sync "$box" 2>/dev/null || true
    xdotool key --clearmodifiers Return
}

case "$case_name" in
taken_folder)
    home="$E2E_DIR/home"
    mkdir "$home"
    start_panel "$home"
    first=$E2E_LAST
    e2e_wait_window "$first" >/dev/null || e2e_fail "no panel"
    start_panel "$home"
    second=$E2E_LAST
    answer_box "$second"
    e2e_wait_exit "$second" || e2e_fail "the second copy did not end"
    [ "$E2E_RC" = 0 ] || e2e_fail "the second copy ended with $E2E_RC"
    kill -0 "$first" 2>/dev/null || e2e_fail "the first copy ended"
    notice="vorandel: the single-instance lock is in $home/.cache/vorandel, since XDG_RUNTIME_DIR is not set; $taken"
    [ "$(grep -cxF "$notice" "$E2E_DIR/panel.log")" = 2 ] ||
        e2e_fail "the copies did not say where their lock is: $(cat "$E2E_DIR/panel.log")"
    ;;
no_folder)
    start_panel ""
    pid=$E2E_LAST
    answer_box "$pid"
    e2e_wait_exit "$pid" || e2e_fail "the panel did not end after its message"
    [ "$E2E_RC" = 1 ] || e2e_fail "exit code $E2E_RC, wanted 1"
    for line in "$taken." "HOME is not set." "Set XDG_RUNTIME_DIR to a folder of yours with mode 0700."; do
        grep -qxF "$line" "$E2E_DIR/panel.log" || e2e_fail "unclear message: $(cat "$E2E_DIR/panel.log")"
    done
    ;;
*)
    e2e_fail "unknown case $case_name"
    ;;
esac
echo "PASS: $case_name"
