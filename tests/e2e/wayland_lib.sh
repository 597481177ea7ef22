# shellcheck shell=bash
# Shared helpers of the runs on a Wayland desktop: headless sway with XWayland, as the user
# nobody (sway refuses root), in a session of its own that is ended as a whole.
#
# A script sources this, then calls wayland_as_nobody "$@" first thing. As root (or the user
# who runs it), that makes a work folder with app/ (for the program) and run/ (the runtime
# folder), lets the script's `wayland_prepare` hook fill them, and runs the script again as
# nobody with "inner <work folder>" added to its arguments; it returns only in that second run,
# with `app` and `run` set and the working folder app/.
set -euo pipefail
app="" run="" work=""

wayland_as_nobody() {
    if [ "${*: -2:1}" = inner ]; then
        work=${*: -1}
        app=$work/app
        run=$work/run
        echo $$ >"$run/session"
        # The processes started here end with the run and are waited for; whatever they leave
        # behind, the first run ends with the session.
        trap 'kill $(jobs -p) 2>/dev/null; wait' EXIT
        cd "$app"
        return 0
    fi
    local limit=${E2E_TIME_LIMIT:-80} rc as=()
    work=$(mktemp -d /tmp/vorandel-wayland.XXXXXX)
    app=$work/app
    run=$work/run
    chmod 755 "$work"
    mkdir "$app" "$run"
    chmod 700 "$run"
    wayland_prepare
    if [ "$(id -u)" = 0 ]; then
        chown -R nobody:nogroup "$app" "$run"
        # XWayland makes this folder when it is missing, and would make it nobody's.
        [ -d /tmp/.X11-unix ] || install -d -m 1777 /tmp/.X11-unix
        as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    fi
    set +e
    timeout -s KILL "$limit" setsid "${as[@]}" env HOME="$run" XDG_RUNTIME_DIR="$run" \
        bash "$0" "$@" inner "$work" </dev/null
    rc=$?
    set -e
    # The second run wrote its session's id first thing.
    if [ -s "$run/session" ]; then pkill -KILL -s "$(cat "$run/session")" || true; fi
    if [ "$rc" != 0 ]; then
        echo "FAIL ($rc); kept: $work" >&2
        exit 1
    fi
    rm -rf "$work"
    exit 0
}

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

# Headless sway at 1024 x 768 with XWayland, its configuration's further lines on standard
# input; exports WAYLAND_DISPLAY, DISPLAY and SWAYSOCK.
wayland_start_sway() {
    {
        echo "xwayland enable"
        echo "output HEADLESS-1 resolution 1024x768"
        echo "exec echo \"\$DISPLAY \$SWAYSOCK\" >\"$run/display\""
        cat
    } >"$run/sway.conf"
    unset DISPLAY WAYLAND_DISPLAY
    WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
        sway -c "$run/sway.conf" >"$run/sway.log" 2>&1 &
    wait_for '[ -s "$run/display" ] && ls "$run"/wayland-? >/dev/null 2>&1' 10000 ||
        fail "sway did not start"
    WAYLAND_DISPLAY=$(basename "$(find "$run" -maxdepth 1 -name 'wayland-?' | head -1)")
    read -r DISPLAY SWAYSOCK <"$run/display"
    export WAYLAND_DISPLAY DISPLAY SWAYSOCK
}

# foot, a native Wayland client, filling the screen with a pure red and a pure green bar at the
# top, which XWayland cannot see.
wayland_start_foot() {
    foot -e sh -c 'printf "\033[48;2;255;0;0m%40s\033[48;2;0;255;0m%40s\033[0m\n" "" ""; exec sleep 1000' \
        >"$run/foot.log" 2>&1 &
    wait_for 'swaymsg -t get_tree | grep -q "\"app_id\": \"foot\""' 10000 || fail "no foot window"
}

# A private session bus whose Screenshot portal is the real one (xdg-desktop-portal), for the
# desktop XDG_CURRENT_DESKTOP names; returns once the portal offers Screenshot, as on a desktop
# that has been running for a while. The portal and its backends start with the bus's
# environment.
wayland_start_portal() {
    dbus-daemon --session --nofork --print-address=1 >"$run/bus" 2>"$run/bus.log" &
    wait_for '[ -s "$run/bus" ]' 10000 || fail "no session bus"
    DBUS_SESSION_BUS_ADDRESS=$(head -1 "$run/bus")
    export DBUS_SESSION_BUS_ADDRESS
    wait_for wayland_offers_screenshot 40000 || fail "the portal offers no Screenshot: $(cat "$run/bus.log")"
}

wayland_offers_screenshot() {
    gdbus introspect --session --dest org.freedesktop.portal.Desktop \
        --object-path /org/freedesktop/portal/desktop 2>/dev/null |
        grep -q 'interface org.freedesktop.portal.Screenshot'
}
