#!/usr/bin/env bash
# shellcheck disable=SC2016 # wait_for evaluates its command anew each time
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
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
case_name=$2
limit=${E2E_TIME_LIMIT:-80}

# ---- as root (or the user who runs the tests): a folder for nobody, and the clean-up
if [ "${3:-}" != inner ]; then
    work=$(mktemp -d /tmp/vorandel-wayland.XXXXXX)
    chmod 755 "$work"
    mkdir "$work/app" "$work/run"
    cp "$build/vorandel" "$build/libVorandel.so" "$work/app/"
    # The README's sway rule for the panel, which the test puts in sway's configuration.
    grep '^for_window \[class="Vorandel"' "$here/../../README.md" >"$work/run/rule" || true
    chmod 700 "$work/run"
    as=()
    if [ "$(id -u)" = 0 ]; then
        chown -R nobody:nogroup "$work/app" "$work/run"
        # XWayland makes this folder when it is missing, and would make it nobody's.
        [ -d /tmp/.X11-unix ] || install -d -m 1777 /tmp/.X11-unix
        as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    fi
    # Everything the test starts stays in a session of its own, which is ended as a whole
    # however the test ends.
    set +e
    timeout -s KILL "$limit" setsid "${as[@]}" env HOME="$work/run" XDG_RUNTIME_DIR="$work/run" \
        bash "$0" "$build" "$case_name" inner "$work" </dev/null
    rc=$?
    set -e
    # The inner part wrote its session's id first thing.
    if [ -s "$work/run/session" ]; then pkill -KILL -s "$(cat "$work/run/session")" || true; fi
    if [ "$rc" != 0 ]; then
        echo "FAIL ($rc); kept: $work" >&2
        exit 1
    fi
    rm -rf "$work"
    exit 0
fi

# ---- as nobody, in a session of its own
work=$4
echo $$ >"$XDG_RUNTIME_DIR/session"
# The processes started here end with the test and are waited for; whatever they leave behind,
# the outer part ends with the session.
trap 'kill $(jobs -p) 2>/dev/null; wait' EXIT
app=$work/app
run=$work/run
cd "$app"
fail() {
    echo "FAIL: $*" >&2
    if [ -s "$app/panel.log" ]; then sed 's/^/panel: /' "$app/panel.log" >&2; fi
    if [ -s "$run/sway.log" ]; then tail -20 "$run/sway.log" | sed 's/^/sway: /' >&2; fi
    exit 1
}
step() { echo "$(date +%T.%3N) $*"; }
now_ms() { date +%s%3N; }
# Waits up to $2 ms for the command $1 to succeed.
wait_for() {
    local deadline=$(($(now_ms) + $2))
    until eval "$1"; do
        [ "$(now_ms)" -le "$deadline" ] || return 1
        sleep 0.05
    done
}

# ---- the desktop: headless sway with XWayland, and the README's rule for the panel
step "sway"
rule=$(cat "$run/rule")
[ -n "$rule" ] || fail "the README gives no sway rule for the panel"
{
    echo "xwayland enable"
    echo "output HEADLESS-1 resolution 1024x768"
    echo "exec echo \"\$DISPLAY \$SWAYSOCK\" >\"$run/display\""
    echo "$rule"
} >"$run/sway.conf"
export WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman
unset DISPLAY WAYLAND_DISPLAY
sway -c "$run/sway.conf" >"$run/sway.log" 2>&1 &
wait_for '[ -s "$run/display" ] && ls "$run"/wayland-? >/dev/null 2>&1' 10000 ||
    fail "sway did not start"
WAYLAND_DISPLAY=$(basename "$(find "$run" -maxdepth 1 -name 'wayland-?' | head -1)")
read -r DISPLAY SWAYSOCK <"$run/display"
export WAYLAND_DISPLAY DISPLAY SWAYSOCK

# A native Wayland client with a red and a green bar, which XWayland cannot see.
foot -e sh -c 'printf "\033[48;2;255;0;0m%40s\033[48;2;0;255;0m%40s\033[0m\n" "" ""; exec sleep 1000' \
    >"$run/foot.log" 2>&1 &
wait_for 'swaymsg -t get_tree | grep -q "\"app_id\": \"foot\""' 10000 || fail "no foot window"

# ---- the session bus, as the case wants it
case "$case_name" in
grim | no_route)
    # A session bus that is not there: no portal.
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$run/no-bus"
    ;;
portal)
    # The real portal, started by the bus at the first request, with the backends that serve
    # Screenshot on sway: the wlroots one (which runs grim, and needs PipeWire) and the GTK one
    # (Access, without which the portal offers no Screenshot).
    export XDG_CURRENT_DESKTOP=sway NO_AT_BRIDGE=1
    pipewire >"$run/pipewire.log" 2>&1 &
    dbus-daemon --session --nofork --print-address=1 >"$run/bus" 2>"$run/bus.log" &
    wait_for '[ -s "$run/bus" ]' 10000 || fail "no session bus"
    DBUS_SESSION_BUS_ADDRESS=$(head -1 "$run/bus")
    export DBUS_SESSION_BUS_ADDRESS
    # Started and ready before the panel, as on a desktop that has been running for a while.
    offers_screenshot() {
        gdbus introspect --session --dest org.freedesktop.portal.Desktop \
            --object-path /org/freedesktop/portal/desktop 2>/dev/null |
            grep -q 'interface org.freedesktop.portal.Screenshot'
    }
    step "portal"
    wait_for offers_screenshot 40000 || fail "the portal offers no Screenshot: $(cat "$run/bus.log")"
    step "portal ready"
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
