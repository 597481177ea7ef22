#!/usr/bin/env bash
# The X11 backend on Xvfb with openbox, driven through the server's input (XTEST): key and
# character order, control characters, live Shift state, press times, the wheel, iconify and
# activation, the nested message box, and the close request.
# Usage: x11_backend_e2e.sh <x11_backend_probe program>
source "$(dirname "$0")/lib.sh"
probe_prog=$1

e2e_setup_x
log="$E2E_DIR/panel.log"
"$probe_prog" >"$log" 2>&1 &
probe=$!
E2E_PIDS+=("$probe")

w=$(e2e_wait_window "$probe" '^BackendProbe$') || e2e_fail "no window"
# How many times the probe has logged a line.
logged() { grep -cx "$1" "$log" || true; }
xdotool windowactivate --sync "$w" 2>/dev/null || true
e2e_wait_for '[ "$(logged "activate 1 0")" -ge 1 ]' || e2e_fail "never activated"

# Keys.
xdotool key a shift+b ctrl+c BackSpace Return Escape Tab Delete Left
# Three quick presses, then a right press after a pause; the wheel.
xdotool mousemove 70 200 click 1 click 1 click 1 sleep 0.6 click 3 click 4 click 5
# Iconify from the program, restore from outside: each once the one before has been seen.
# shellcheck disable=SC2034 # read by the condition e2e_wait_for evaluates
minimised=$(logged "activate 0 1")
xdotool key F2
e2e_wait_for '[ "$(logged "activate 0 1")" -gt "$minimised" ]' ||
    e2e_fail "iconifying did not deactivate as minimised"
# shellcheck disable=SC2034 # read by the condition e2e_wait_for evaluates
activated=$(logged "activate 1 0")
wmctrl -i -a "$w"
e2e_wait_for '[ "$(logged "activate 1 0")" -gt "$activated" ]' || e2e_fail "not reactivated after the restore"
# The message box: a second window titled "Vorandel", closed with Escape; the loop goes on.
xdotool key F1
box=$(e2e_wait_window "$probe") || e2e_fail "no message box"
xdotool windowactivate --sync "$box" 2>/dev/null || true
xdotool key Escape
e2e_wait_for '[ "$(logged "box closed")" = 1 ]' || e2e_fail "Escape did not close the box"
wmctrl -i -c "$w"
e2e_wait_exit "$probe" || e2e_fail "the close request did not end the probe"
[ "$E2E_RC" = 0 ] || e2e_fail "exit code $E2E_RC"

# Key releases and activation changes around the box depend on the window manager's timing;
# the presses, characters and mouse presses do not.
got=$(grep -E '^(keydown|char|mousedown|box|close)' "$log" | grep -v 'keydown 7[01]' |
    grep -v '^keydown 1B$' || true)
want="keydown 41
char 0061 shift=0
keydown 10
keydown 42
char 0042 shift=1
keydown 11
keydown 43
char 0003 shift=0
keydown 08
char 0008 shift=0
keydown 0D
char 000D shift=0
char 001B shift=0
keydown 09
char 0009 shift=0
keydown 2E
keydown 25
mousedown left 60 105
mousedown left 60 105 soon
mousedown left 60 105 soon
mousedown right 60 105
box closed
close"
if [ "$got" != "$want" ]; then
    diff <(echo "$want") <(echo "$got") >&2 || true
    e2e_fail "events differ (wanted < got >)"
fi
echo "PASS: x11 backend"
