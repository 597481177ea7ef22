#!/usr/bin/env bash
# Closing the panel where the settings file's permissions and its folder's disagree, on Xvfb
# with openbox, as a new user meets it. Permissions bind a user, not root: run as root, the
# panel runs as the user nobody in a folder of root's.
# Usage: panel_settings_e2e.sh <build dir> <case>
#   protected_folder: the folder takes no new file, the prepared Vorandel.ini can be written:
#                     Exit and the window manager's close both end the panel and write it.
#   protected_file:   Vorandel.ini is write-protected, the folder would take a new one: Exit
#                     shows "Unable to write to <path>" and the panel stays.
source "$(dirname "$0")/lib.sh"
build=$1
case_name=$2

if [ "$(id -u)" = 0 ]; then
    user_id=$(id -u nobody) group_id=$(id -g nobody)
    as_user=(setpriv --reuid="$user_id" --regid="$group_id" --clear-groups)
    "${as_user[@]}" true 2>/dev/null || { echo "SKIP: cannot run as nobody here"; exit 77; }
else
    as_user=()
fi

e2e_setup "$build"
cd "$E2E_DIR" || e2e_fail "no folder $E2E_DIR"
if [ "$(id -u)" = 0 ]; then chown "$user_id:$group_id" "$XDG_RUNTIME_DIR"; fi
# The user's own folder, or one it may only read; the same for the settings file.
folder_writable() {
    if [ "$(id -u)" = 0 ]; then chown "$user_id:$group_id" .; fi
    chmod 0755 .
}
folder_protected() {
    if [ "$(id -u)" = 0 ]; then chown 0:0 .; fi
    chmod 0555 .
}
settings_owned() { if [ "$(id -u)" = 0 ]; then chown "$user_id:$group_id" Vorandel.ini; fi; }

start_panel() {
    "${as_user[@]}" ./vorandel >>"$E2E_DIR/panel.log" 2>&1 &
    pid=$!
    E2E_PIDS+=("$pid")
    win=$(e2e_wait_window "$pid") || e2e_fail "no panel window"
    x=10 y=95 # where the settings put it, or the first-start place
    e2e_wait_geometry "$win" "$x $y 132 334" || e2e_fail "the panel is at $(e2e_geometry "$win")"
}
click() { xdotool mousemove "$1" "$2" click 1; }
click_exit() { click $((x + 118)) $((y + 13)); }
# The error box: a window of the panel's own beside the panel.
box_window() {
    xdotool search --onlyvisible --pid "$pid" --name '^Vorandel$' 2>/dev/null | grep -vx "$win" | head -1 || true
}
# Whether the box's picture $1 is drawn: white above its text, the face colour below its button,
# and text. The box is drawn whole at once; before, its window shows what lay under it.
drawn() {
    [ "$(convert "$1" -gravity north -crop x4+0+0 +repage -format '%[fx:minima]' info:)" = 1 ] &&
        [ "$(convert "$1" -gravity south -crop x4+0+0 +repage -format '%[hex:p{0,0}] %[fx:minima==maxima]' info:)" = "F0F0F0 1" ] &&
        [ "$(convert "$1" -threshold 50% -format '%[fx:int(w*h*(1-mean))]' info:)" -gt 0 ]
}
# Waits for the box, puts its picture in $1 once it is drawn (and the same as $2, when given),
# and answers it.
wait_box() {
    local box="" picture=$1 like=${2:-}
    e2e_wait_for 'box=$(box_window); [ -n "$box" ]' || e2e_fail "no error box beside the panel"
    shown() {
        import -window "$box" "$picture" && drawn "$picture" &&
            { [ -z "$like" ] || [ "$(compare -metric AE "$picture" "$like" null: 2>&1 || true)" = 0 ]; }
    }
    e2e_wait_for shown || return 1
    xdotool windowactivate --sync "$box" 2>/dev/null || true
    xdotool key --clearmodifiers Return
    e2e_wait_for '[ -z "$(box_window)" ]' || e2e_fail "Return did not close the error box"
}
has() { grep -qx "$1" < <(tr -d '\r' <Vorandel.ini) || e2e_fail "Vorandel.ini lacks $1: $(cat Vorandel.ini)"; }

case "$case_name" in
protected_folder)
    printf '[Position]\r\nTop=95\r\nLeft=10\r\n[Screens]\r\nSaveScreen=0\r\n' >Vorandel.ini
    settings_owned
    chmod 0644 Vorandel.ini
    folder_protected
    start_panel
    click $((x + 12)) $((y + 317)) # Save screen
    click_exit
    e2e_wait_exit "$pid" || e2e_fail "Exit did not end the panel in a protected folder"
    [ "$E2E_RC" = 0 ] || e2e_fail "exit code $E2E_RC after Exit"
    has "SaveScreen=1"
    has "LotSize=0.01"
    # The window manager's close takes the same way out.
    start_panel
    click $((x + 12)) $((y + 301)) # Pause on new bar
    wmctrl -i -c "$win"
    e2e_wait_exit "$pid" || e2e_fail "the window manager's close did not end the panel"
    [ "$E2E_RC" = 0 ] || e2e_fail "exit code $E2E_RC after the window manager's close"
    has "PauseOnNewBar=1"
    has "SaveScreen=1"
    leftover=$(find . -mindepth 1 -maxdepth 1 -printf '%f\n' |
        grep -vxE 'vorandel|libVorandel.so|Vorandel.ini|panel.log|run|xvfb.log|openbox.log' || true)
    [ -z "$leftover" ] || e2e_fail "left behind: $leftover"
    ;;
protected_file)
    folder_writable
    # The box that a settings write refused for another reason shows: Vorandel.ini a folder.
    mkdir Vorandel.ini
    start_panel
    click_exit
    wait_box "$E2E_DIR/expected_box.png" || e2e_fail "the error box was not drawn (expected_box.png)"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    rmdir Vorandel.ini

    printf '[Position]\r\nTop=95\r\nLeft=10\r\n' >Vorandel.ini
    settings_owned
    chmod 0444 Vorandel.ini
    cp Vorandel.ini before.ini
    start_panel
    click $((x + 12)) $((y + 317)) # Save screen
    click_exit
    if ! wait_box "$E2E_DIR/box.png" "$E2E_DIR/expected_box.png"; then
        differing=$(compare -metric AE box.png expected_box.png null: 2>&1 || true)
        e2e_fail "the box differs from \"Unable to write to $E2E_DIR/Vorandel.ini\" in $differing pixels (box.png, expected_box.png)"
    fi
    kill -0 "$pid" 2>/dev/null || e2e_fail "the panel ended although its settings were not written"
    cmp -s Vorandel.ini before.ini || e2e_fail "the write-protected file was changed: $(cat Vorandel.ini)"
    # Its owner allows the write again: the next Exit writes it and ends the panel. A few
    # pixels from the first: two presses at one place within half a second are a double click.
    chmod 0644 Vorandel.ini
    click $((x + 114)) $((y + 9))
    e2e_wait_exit "$pid" || e2e_fail "Exit after the file was made writable did not end the panel"
    [ "$E2E_RC" = 0 ] || e2e_fail "exit code $E2E_RC"
    has "SaveScreen=1"
    ;;
*)
    e2e_fail "unknown case $case_name"
    ;;
esac
echo "PASS: $case_name"
