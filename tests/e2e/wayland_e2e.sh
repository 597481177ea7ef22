#!/usr/bin/env bash
# The panel on a Wayland desktop, under XWayland: headless sway (which runs only as a plain
# user, so the test drops root to nobody), foot as a native Wayland client showing coloured
# bars, grim for the reference pictures, and clicks through XWayland with xdotool (XTEST).
# sway places the panel by the README's rule, which the test checks too.
#
#   wayland_e2e.sh <build dir> grim       no portal on the session bus: the capture comes from grim
#   wayland_e2e.sh <build dir> portal     the real Screenshot portal (xdg-desktop-portal with its
#                                         wlroots and GTK backends), and no grim for the panel
#   wayland_e2e.sh <build dir> no_route   neither: the error box, no picture, the poll goes on
#
# Each capture must show what grim shows at the same moment: foot's pixels and the panel.
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/e2e/wayland_lib.sh
source "$here/wayland_lib.sh"
build=$(cd "$1" && pwd)
case_name=$2

wayland_prepare() {
    cp "$build/vorandel" "$build/libVorandel.so" "$app/"
    # The README's sway rule for the panel, which the test puts in sway's configuration.
    grep '^for_window \[class="Vorandel"' "$here/../../README.md" >"$run/rule" || true
}
wayland_as_nobody "$@"

# ---- the desktop: headless sway with XWayland and the README's rule, and foot
step "sway"
rule=$(cat "$run/rule")
[ -n "$rule" ] || fail "the README gives no sway rule for the panel"
wayland_start_sway <<<"$rule"
wayland_start_foot

# ---- the session bus, as the case wants it
case "$case_name" in
grim | no_route)
    # A session bus that is not there: no portal.
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$run/no-bus"
    ;;
portal)
    # The real portal with the backends that serve Screenshot on sway: the wlroots one (which
    # runs grim, and needs PipeWire) and the GTK one (Access, without which the portal offers
    # no Screenshot).
    export XDG_CURRENT_DESKTOP=sway NO_AT_BRIDGE=1
    pipewire >"$run/pipewire.log" 2>&1 &
    step "portal"
    wayland_start_portal
    ;;
*) fail "no case $case_name" ;;
esac
# The panel finds grim only where the case offers it.
panel_path=$PATH
[ "$case_name" = grim ] || panel_path=/nonexistent

printf '[Screens]\r\nSaveScreen=1\r\n' >"$app/Vorandel.ini"
latency=20
[ "$case_name" != no_route ] || latency=3000
step "panel"
PATH=$panel_path VORANDEL_ENGINE_LATENCY_MS=$latency ./vorandel >>"$app/panel.log" 2>&1 &
pid=$!
panel_window() { xdotool search --onlyvisible --pid "$pid" --name '^Vorandel$' 2>/dev/null | head -1; }
wait_for '[ -n "$(panel_window)" ]' 10000 || fail "no panel window"
w=$(panel_window)

# ---- sway's place for it: the rule's, floating above the tiled windows, on every workspace
panel_node() {
    swaymsg -t get_tree | python3 -c '
import json, sys
def walk(n):
    if (n.get("window_properties") or {}).get("class") == "Vorandel" and n["rect"]["height"] == 334:
        print(n["type"], n["sticky"], n["rect"]["x"], n["rect"]["y"])
    for c in n.get("nodes", []) + n.get("floating_nodes", []):
        walk(c)
walk(json.load(sys.stdin))'
}
place=$(sed -n 's/.*move position \([0-9]*\) \([0-9]*\).*/\1 \2/p' <<<"$rule")
wait_for '[ "$(panel_node)" = "floating_con True $place" ]' 5000 ||
    fail "sway placed the panel as \"$(panel_node)\", not floating, sticky, at $place"
read -r x y <<<"$place"

buy() { xdotool mousemove $((x + 36)) $((y + 160)) click 1; }
# Pixels of the ticket field in a picture that are not white: the ticket's text.
ink() {
    convert "$1" -crop "52x17+$((x + 40))+$((y + 121))" +repage -fill black +opaque white \
        -format '%[fx:int(w*h*(1-mean)+0.5)]' info:
}
# Pixels of foot's red bar in a picture.
red() {
    convert "$1" -crop 400x20+0+20 +repage -fill white -opaque '#FF0000' -fill black +opaque white \
        -format '%[fx:int(w*h*mean+0.5)]' info:
}
# What grim shows, as the reference.
shot() { grim -l 0 "$run/$1.png"; }

case "$case_name" in
grim | portal)
    step "Buy"
    buy
    wait_for 'ls Screens/*_Open.png >/dev/null 2>&1' 10000 || fail "no opening picture"
    picture=$(ls Screens/*_Open.png)
    shot reference
    [ "$(identify -format '%m %wx%h' "$picture")" = "PNG 1024x768" ] ||
        fail "not a picture of the desktop: $(identify "$picture")"
    # Not black: foot's red bar, the panel's face and its new ticket are there, as in grim's.
    [ "$(red "$run/reference.png")" -gt 1000 ] || fail "grim shows no red bar of foot's"
    [ "$(red "$picture")" = "$(red "$run/reference.png")" ] ||
        fail "the picture has $(red "$picture") pixels of foot's red bar, grim $(red "$run/reference.png")"
    [ "$(convert "$picture" -format "%[hex:p{$((x + 66)),$((y + 150))}]" info: | cut -c1-6)" = F0F0F0 ] ||
        fail "the panel is not in the picture"
    [ "$(ink "$picture")" -gt 20 ] || fail "the picture shows no ticket in the panel"
    # The same moment as grim's: at most a blinking caret's worth of difference.
    differ=$(compare -metric AE "$picture" "$run/reference.png" null: 2>&1 || true)
    [ "${differ%% *}" -le 200 ] || fail "the picture and grim's differ in ${differ%% *} pixels"
    # The desktop's own copy of the picture is not left behind.
    if [ "$case_name" = portal ] && [ -O /tmp/out.png ]; then
        fail "the portal's copy of the picture was left in /tmp/out.png"
    fi
    step "Close"
    xdotool mousemove $((x + 66)) $((y + 272)) click 1
    ticket=${picture#Screens/#}
    ticket=${ticket%_Open.png}
    wait_for "[ -e 'Screens/#${ticket}_Close.png' ]" 10000 || fail "no closing picture"
    ;;
no_route)
    # Two Buy commands, two seconds apart, each executed three seconds later: the first
    # opening's error box is up when the second position opens.
    boxes() { xdotool search --onlyvisible --pid "$pid" --name '^Vorandel$' 2>/dev/null | grep -vx "$w" || true; }
    step "Buy, Buy"
    buy
    sleep 2
    buy
    wait_for '[ "$(boxes | wc -l)" -ge 1 ]' 10000 || fail "no error box"
    shot first_box
    wait_for '[ "$(boxes | wc -l)" -ge 2 ]' 10000 ||
        fail "no second error box: the poll did not see the second position under the first box"
    shot second_box
    ink1=$(ink "$run/first_box.png")
    ink2=$(ink "$run/second_box.png")
    if [ "$ink1" -le 5 ] || [ "$ink2" -le 5 ]; then fail "no ticket shown under the boxes ($ink1, $ink2)"; fi
    [ "$ink1" != "$ink2" ] || fail "the ticket field did not follow the engine under the box"
    if [ -e Screens ] && [ -n "$(ls -A Screens)" ]; then fail "a picture was written: $(ls Screens)"; fi
    ;;
esac
echo "PASS"
