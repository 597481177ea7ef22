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

# Plays the session up to the typed lot at factor $1 and leaves the pid in $pid, the window in
# $win with its place in $x $y. The start frame is start-$1.png; the typed field is shot a few
# times, so that the blinking caret is caught on and off: typed-$1-*.png.
session() {
    local s=$1 i
    e2e_start_panel
    pid=$E2E_LAST
    win=$(e2e_wait_window "$pid") || e2e_fail "no panel window at factor $s"
    sleep 0.3
    read -r x y w h < <(e2e_geometry "$win")
    [ "$x $y $w $h" = "10 95 $((132 * s)) $((334 * s))" ] ||
        e2e_fail "at factor $s the window is at $x $y ${w}x$h"
    import -window "$win" "start-$s.png"
    # Into the lot field's text, at a place that falls between two characters; then a digit.
    xdotool mousemove $((x + 45 * s)) $((y + 19 * s)) click 1
    sleep 0.2
    xdotool type --delay 30 "7"
    sleep 0.2
    for i in 1 2 3 4 5 6 7 8; do
        import -window "$win" "typed-$s-$i.png"
        sleep 0.12
    done
}

# The distinct digests of a set of shots, enlarged by $1, one a line.
digests() {
    local s=$1 f
    shift
    for f in "$@"; do pixels_digest "$f" "$s"; done | sort -u
}

step "factor 1"
session 1
one_start=$(pixels_digest start-1.png 2)
one_typed=$(digests 2 typed-1-*.png)
[ "$(wc -l <<<"$one_typed")" = 2 ] || e2e_fail "the caret did not blink at factor 1: $one_typed"
# Not written: the next start begins from the same settings.
kill -9 "$pid"
e2e_wait_exit "$pid" || e2e_fail "the factor-1 panel did not end"

step "factor 2"
echo "Xft.dpi: 192" | xrdb -nocpp -merge
session 2
[ "$(pixels_digest start-2.png 1)" = "$one_start" ] ||
    e2e_fail "the first frame at factor 2 is not the factor-1 frame doubled"
two_typed=$(digests 1 typed-2-*.png)
[ "$two_typed" = "$one_typed" ] ||
    e2e_fail "with the caret, the lot field at factor 2 is not the factor-1 one doubled"

step "Buy at its device position"
grep -q 'received: buy' panel.log && e2e_fail "a buy before the click"
xdotool mousemove $((x + 2 * 36)) $((y + 2 * 160)) click 1
for _ in $(seq 1 40); do
    grep -q 'received: buy' panel.log && break
    sleep 0.05
done
grep -q 'received: buy' panel.log || e2e_fail "the click on Buy did not reach the engine"

step "drag by the background"
xdotool mousemove $((x + 2 * 4)) $((y + 2 * 150)) mousedown 1
sleep 0.1
xdotool mousemove $((x + 2 * 4 + 50)) $((y + 2 * 150 + 25))
sleep 0.1
xdotool mousemove $((x + 2 * 4 + 100)) $((y + 2 * 150 + 50))
sleep 0.1
xdotool mouseup 1
sleep 0.3
read -r x2 y2 _ < <(e2e_geometry "$win")
[ "$x2 $y2" = "$((x + 100)) $((y + 50))" ] || e2e_fail "the drag put the window at $x2 $y2"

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
read -r _ _ w h < <(e2e_geometry "$win")
[ "$w $h" = "132 334" ] || e2e_fail "with VORANDEL_SCALE=1 the window is ${w}x$h"
echo "PASS"
