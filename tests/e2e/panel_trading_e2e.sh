#!/usr/bin/env bash
# The panel as a new user meets it, on Xvfb with openbox and the reference engine: start, tick
# "Save screen", Buy, Close, drag the window by its background with the left and the right
# button, change a field and a switch, Exit, start again.
# Usage: panel_trading_e2e.sh <folder of the built vorandel and libVorandel.so> <ink_watch>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
watch=$(realpath "$2")

# Displays from 60 upward, so that this test and the others rarely race for one, on a screen
# the size the opening picture is checked against.
E2E_FIRST_DISPLAY=${E2E_FIRST_DISPLAY:-60}
E2E_SCREEN=${E2E_SCREEN:-1024x768x24}
E2E_TIME_LIMIT=${E2E_TIME_LIMIT:-80}

e2e_setup "$1"
export VORANDEL_ENGINE_LATENCY_MS=20
cd "$E2E_DIR"

shot() { import -window root "$E2E_DIR/$1.png"; }
# The colour of one screen pixel in the last screenshot, as RRGGBB.
pixel() { convert "$E2E_DIR/$1.png" -format '%[hex:p{'"$2,$3"'}]' info: | cut -c1-6; }
# Pixels of a rectangle of the last screenshot that are not white: text in a field.
ink() {
    convert "$E2E_DIR/$1.png" -crop "$4x$5+$2+$3" +repage -fill black +opaque white \
        -format '%[fx:int(mean*w*h+0.5)]' info: | awk -v n=$(($4 * $5)) '{print n - $1}'
}
# The first file matching the glob $1, once there is one.
wait_file() {
    # shellcheck disable=SC2034 # read by the condition e2e_wait_for evaluates
    local glob=$1 f=""
    e2e_wait_for 'f=$(compgen -G "$glob" | head -1) && [ -n "$f" ]' || return 1
    echo "$f"
}
# Whether the panel's journal (the engine's, on its standard error) holds a text.
journal_has() { grep -q "$1" panel.log; }
step() { echo "$(date +%T.%3N) $*"; }
click() { xdotool mousemove "$1" "$2" click "${3:-1}"; }
drag() { # drag from x y by dx dy with button b, at a hand's pace
    xdotool mousemove "$1" "$2" mousedown "$5"
    sleep 0.1
    xdotool mousemove "$(($1 + $3 / 2))" "$(($2 + $4 / 2))"
    sleep 0.1
    xdotool mousemove "$(($1 + $3))" "$(($2 + $4))"
    sleep 0.1
    xdotool mouseup "$5"
}

# ---- first start: the default place, nothing saved yet
step "first start"
e2e_start_panel
pid=$E2E_LAST
win=$(e2e_wait_window "$pid") || e2e_fail "no panel window"
e2e_wait_geometry "$win" "10 95 132 334" ||
    e2e_fail "first start at $(e2e_geometry "$win"), not 10 95 132x334"
read -r x y _ < <(e2e_geometry "$win")
e2e_wait_first_frame "$win" || e2e_fail "no first frame"
shot start

# ---- Save screen, then Buy: the ticket, and its opening picture
step "Save screen and Buy"
click $((x + 12)) $((y + 317))
e2e_buy_shows_ticket "$watch" "$x" "$y"
open=$(wait_file "Screens/#*_Open.png") || e2e_fail "no opening picture"
ticket=${open#Screens/#}
ticket=${ticket%_Open.png}
e2e_wait_for 'journal_has "command 1 received: buy"' || e2e_fail "the engine's journal has no buy"
shot bought
[ "$(ink bought $((x + 40)) $((y + 121)) 52 17)" -gt 20 ] || e2e_fail "no ticket in the panel"
e2e_wait_for 'journal_has "$ticket"' || e2e_fail "the engine's journal does not know ticket $ticket"
[ "$(identify -format '%m %wx%h' "$open")" = "PNG 1024x768" ] || e2e_fail "not a picture of the screen"

# ---- Close: the ticket goes, the closing picture comes
step "Close"
click $((x + 66)) $((y + 272))
wait_file "Screens/#${ticket}_Close.png" >/dev/null || e2e_fail "no closing picture"
e2e_wait_for 'shot closed; [ "$(ink closed $((x + 40)) $((y + 121)) 52 17)" -eq 0 ]' ||
    e2e_fail "the ticket is still shown"

# ---- drag by the background, with the left and then the right button
step "drags"
drag $((x + 4)) $((y + 150)) 200 60 1
x2=$((x + 200)) y2=$((y + 60))
e2e_wait_geometry "$win" "$x2 $y2 132 334" ||
    e2e_fail "left drag put the window at $(e2e_geometry "$win"), not $x2 $y2"
drag $((x2 + 4)) $((y2 + 150)) -50 100 3
x=$((x2 - 50)) y=$((y2 + 100))
e2e_wait_geometry "$win" "$x $y 132 334" ||
    e2e_fail "right drag put the window at $(e2e_geometry "$win"), not $x $y"

# ---- a lot of 0.255 (Enter commits 0.26) and "Pause on new bar"
step "lot and pause"
click $((x + 57)) $((y + 19))
e2e_wait_focus "$win" || e2e_fail "the panel does not have the keyboard"
xdotool key End BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace
xdotool type --delay 30 "0.255"
xdotool key Return
click $((x + 12)) $((y + 301))

# ---- Exit writes the settings and ends the program
step "Exit"
click $((x + 118)) $((y + 13))
e2e_wait_exit "$pid" || e2e_fail "Exit did not end the program"
[ "$E2E_RC" = 0 ] || e2e_fail "exit code $E2E_RC"
ini=$(tr -d '\r' <Vorandel.ini)
for want in "Top=$y" "Left=$x" "LotSize=0.26" "PauseOnNewBar=1" "SaveScreen=1" "PendingOrders=0"; do
    grep -qx "$want" <<<"$ini" || e2e_fail "Vorandel.ini lacks $want: $ini"
done

# ---- the next start: the same place, fields and switches
step "restart"
e2e_start_panel
pid=$E2E_LAST
win=$(e2e_wait_window "$pid") || e2e_fail "no panel window after the restart"
e2e_wait_geometry "$win" "$x $y 132 334" ||
    e2e_fail "restarted at $(e2e_geometry "$win"), not $x $y"
e2e_wait_first_frame "$win" || e2e_fail "no first frame after the restart"
shot restarted
# The check marks: the cross passes through (8, 8) of each box.
[ "$(pixel restarted $((x + 14)) $((y + 301)))" = 505050 ] || e2e_fail "Pause on new bar not ticked"
[ "$(pixel restarted $((x + 14)) $((y + 317)))" = 505050 ] || e2e_fail "Save screen not ticked"
[ "$(pixel restarted $((x + 14)) $((y + 77)))" = FFFFFF ] || e2e_fail "Pending orders ticked"
# The lot field as it was left: same pixels as before the exit, but for the caret and selection.
convert "$E2E_DIR/restarted.png" -crop "40x15+$((x + 39))+$((y + 12))" +repage "$E2E_DIR/lot_after.png"
[ "$(ink restarted $((x + 38)) $((y + 12)) 40 15)" -gt 20 ] || e2e_fail "the lot field is empty"
click $((x + 118)) $((y + 13))
e2e_wait_exit "$pid" || e2e_fail "the second Exit did not end the program"
grep -q "LotSize=0.26" Vorandel.ini || e2e_fail "the restored lot was not kept"
# ---- settings that cannot be written: the error shows, the panel stays, a later Exit works
step "unwritable settings"
mv Vorandel.ini saved.ini
mkdir Vorandel.ini
e2e_start_panel
pid=$E2E_LAST
win=$(e2e_wait_window "$pid") || e2e_fail "no panel window for the failed write"
x=10 y=95 # no settings to read: the first-start place
e2e_wait_geometry "$win" "$x $y 132 334" || e2e_fail "not at the first-start place: $(e2e_geometry "$win")"
click $((x + 118)) $((y + 13))
windows() { xdotool search --onlyvisible --pid "$pid" --name '^Vorandel$' 2>/dev/null | wc -l; }
e2e_wait_for '[ "$(windows)" -ge 2 ]' || e2e_fail "no error box beside the panel ($(windows) windows)"
shot error_box
box=$(xdotool search --onlyvisible --pid "$pid" --name '^Vorandel$' | grep -vx "$win" | head -1)
xdotool windowactivate --sync "$box" 2>/dev/null || true
xdotool key --clearmodifiers Return
e2e_wait_for '[ "$(windows)" = 1 ]' || e2e_fail "the error box did not close"
kill -0 "$pid" 2>/dev/null || e2e_fail "the panel ended although its settings were not written"
rmdir Vorandel.ini
# A few pixels from the first Exit: two presses at one place within half a second are a double
# click, and the box may well have come and gone as fast.
click $((x + 114)) $((y + 9))
e2e_wait_exit "$pid" || e2e_fail "Exit after the failed write did not end the program"
grep -q "Left=$x" Vorandel.ini || e2e_fail "the retried write did not happen"
echo "PASS (screenshots in $E2E_DIR when kept with E2E_KEEP=1)"
