#!/usr/bin/env bash
# The panel on a dense screen: the same session is played at factor 1 and then, with
# "Xft.dpi: 192" in the server's resources, at factor 2, where every frame must be the factor-1
# frame with each pixel doubled (the caret included). At factor 2 a click at the Buy button's
# device position reaches the engine, a drag moves the window by the pointer's distance in
# screen pixels, and the settings keep the place in screen pixels. VORANDEL_SCALE overrides it.
# Usage: panel_hidpi_e2e.sh <folder of the built vorandel and libVorandel.so>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

E2E_TIME_LIMIT=${E2E_TIME_LIMIT:-80}
e2e_setup "$1"
cd "$E2E_DIR"

step() { echo "$(date +%T.%3N) $*"; }
# The pixels of an image, enlarged by a whole factor ($2) by repeating each pixel, as a digest.
pixels_digest() { convert "$1" -scale "$((100 * $2))%" -depth 8 rgb:- | sha256sum | cut -c1-16; }

# Shoots the window $1 into $2-<n>.png until its caret has blinked, a picture coming back after
# a different one, and prints the digests (enlarged by $3) of the blink's two pictures, one a
# line, sorted. Pictures whose digest is among the lines of $4 (those of the states before) do
# not count, nor do pictures before the blink: the panel shows a click and what was typed in
# its own time.
blink() {
    local win=$1 name=$2 enlarge=$3 earlier=$4 n=0 d last="" seen=" "
    local deadline=$((SECONDS + E2E_WAIT))
    while [ "$SECONDS" -lt "$deadline" ]; do
        n=$((n + 1))
        import -window "$win" "$name-$n.png"
        d=$(pixels_digest "$name-$n.png" "$enlarge")
        grep -qx "$d" <<<"$earlier" && continue
        if [ -n "$last" ] && [ "$d" != "$last" ] && [[ "$seen" == *" $d "* ]]; then
            printf '%s\n' "$d" "$last" | sort
            return 0
        fi
        seen="$seen$d "
        last=$d
        sleep 0.12
    done
    return 1
}

# Plays the session up to the typed lot at factor $1 and leaves the pid in $pid, the window in
# $win with its place in $x $y. The digest of the start frame, enlarged to factor 2, goes to
# $start; those of the typed field, blinking, to $typed.
session() {
    local s=$1 clicked
    e2e_start_panel
    pid=$E2E_LAST
    win=$(e2e_wait_window "$pid") || e2e_fail "no panel window at factor $s"
    x=10 y=95
    e2e_wait_geometry "$win" "$x $y $((132 * s)) $((334 * s))" ||
        e2e_fail "at factor $s the window is at $(e2e_geometry "$win")"
    e2e_wait_first_frame "$win" || e2e_fail "no first frame at factor $s"
    import -window "$win" "start-$s.png"
    start=$(pixels_digest "start-$s.png" $((3 - s)))
    # Into the lot field's text, at a place that falls between two characters; then a digit.
    xdotool mousemove $((x + 45 * s)) $((y + 19 * s)) click 1
    clicked=$(blink "$win" "clicked-$s" $((3 - s)) "$start") ||
        e2e_fail "the clicked lot field does not blink at factor $s"
    e2e_wait_focus "$win" || e2e_fail "the panel does not have the keyboard at factor $s"
    xdotool type --delay 30 "7"
    typed=$(blink "$win" "typed-$s" $((3 - s)) "$start"$'\n'"$clicked") ||
        e2e_fail "the typed lot field does not blink at factor $s"
}

step "factor 1"
session 1
one_start=$start one_typed=$typed
# Not written: the next start begins from the same settings.
kill -9 "$pid"
e2e_wait_exit "$pid" || e2e_fail "the factor-1 panel did not end"

step "factor 2"
echo "Xft.dpi: 192" | xrdb -nocpp -merge
session 2
[ "$start" = "$one_start" ] ||
    e2e_fail "the first frame at factor 2 is not the factor-1 frame doubled"
[ "$typed" = "$one_typed" ] ||
    e2e_fail "with the caret, the lot field at factor 2 is not the factor-1 one doubled"

step "Buy at its device position"
grep -q 'received: buy' panel.log && e2e_fail "a buy before the click"
xdotool mousemove $((x + 2 * 36)) $((y + 2 * 160)) click 1
e2e_wait_for 'grep -q "received: buy" panel.log' || e2e_fail "the click on Buy did not reach the engine"

step "drag by the background"
xdotool mousemove $((x + 2 * 4)) $((y + 2 * 150)) mousedown 1
sleep 0.1
xdotool mousemove $((x + 2 * 4 + 50)) $((y + 2 * 150 + 25))
sleep 0.1
xdotool mousemove $((x + 2 * 4 + 100)) $((y + 2 * 150 + 50))
sleep 0.1
xdotool mouseup 1
x2=$((x + 100)) y2=$((y + 50))
e2e_wait_geometry "$win" "$x2 $y2 264 668" ||
    e2e_fail "the drag put the window at $(e2e_geometry "$win"), not $x2 $y2"

step "Exit"
xdotool mousemove $((x2 + 2 * 118)) $((y2 + 2 * 13)) click 1
e2e_wait_exit "$pid" || e2e_fail "Exit at factor 2 did not end the program"
ini=$(tr -d '\r' <Vorandel.ini)
for want in "Left=$x2" "Top=$y2"; do
    grep -qx "$want" <<<"$ini" || e2e_fail "Vorandel.ini lacks $want: $ini"
done

step "VORANDEL_SCALE wins over Xft.dpi"
export VORANDEL_SCALE=1
e2e_start_panel
pid=$E2E_LAST
win=$(e2e_wait_window "$pid") || e2e_fail "no panel window with VORANDEL_SCALE=1"
size() { e2e_geometry "$win" | cut -d' ' -f3-; }
e2e_wait_for '[ "$(size)" = "132 334" ]' || e2e_fail "with VORANDEL_SCALE=1 the window is $(size)"
echo "PASS"
