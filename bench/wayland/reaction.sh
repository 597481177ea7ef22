#!/usr/bin/env bash
# The poll's slowest reaction while a capture waits for the compositor. The real panel runs on
# headless sway under XWayland with "Save screen" on and the reaction engine
# (ReactionEngine.cpp): a position opens every three seconds and asks for a capture, which the
# real portal (xdg-desktop-portal) hands to the tests' desktop backend, and that answers only
# after 1.5 s; meanwhile the orders change every 137 ms. The engine times each change until the
# panel selects its new ticket. Printed: the reactions to the orders while a capture waits (the
# goal: the slowest under 150 ms), while its picture arrives and is decoded, encoded and written
# on the panel's thread (as on X11), with nothing waiting, and the positions'.
#
#   cmake --build build --target vorandel reaction_engine portal_backend
#   bench/wayland/reaction.sh build [seconds, 30 by default]
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/e2e/wayland_lib.sh
source "$here/../../tests/e2e/wayland_lib.sh"
build=$(cd "$1" && pwd)
seconds=${2:-30}
export E2E_TIME_LIMIT=$((seconds + 90))

wayland_prepare() {
    cp "$build/vorandel" "$build/reaction/libVorandel.so" "$app/"
    cp "$build/portal_backend" "$run/"
}
wayland_as_nobody "$@"

step "sway"
# A full-HD desktop: the picture's arrival is decoded and encoded at that size.
wayland_start_sway <<<"output HEADLESS-1 resolution 1920x1080"
wayland_start_foot
grim -l 0 "$run/desktop.png"

step "portal"
mkdir "$run/portals" "$run/pictures"
cat >"$run/portals/vorandeltest.portal" <<PORTAL
[portal]
DBusName=org.freedesktop.impl.portal.desktop.vorandeltest
Interfaces=org.freedesktop.impl.portal.Screenshot;org.freedesktop.impl.portal.Access;
UseIn=vorandeltest
PORTAL
export XDG_DESKTOP_PORTAL_DIR=$run/portals XDG_CURRENT_DESKTOP=vorandeltest
wayland_start_portal
"$run/portal_backend" vorandeltest picture "$run/desktop.png" "$run/pictures" 1500 \
    >"$run/desktop-backend.out" 2>&1 &
wait_for 'grep -q ready "$run/desktop-backend.out"' 10000 || fail "the desktop backend did not start"

step "panel, $seconds s"
printf '[Screens]\r\nSaveScreen=1\r\n' >Vorandel.ini
VORANDEL_REACTION_LOG=$run/reactions ./vorandel >>panel.log 2>&1 &
pid=$!
sleep "$seconds"
kill "$pid"
wait "$pid" || true

captures=$(find Screens -name '*.png' 2>/dev/null | wc -l)
asked=$(grep -c asked "$run/desktop-backend.out" || true)
[ "$captures" -gt 0 ] || fail "no capture was written"
echo "captures asked of the desktop: $asked, written: $captures, of" \
    "$(identify -format '%wx%h' "$(find Screens -name '*.png' | head -1)")"
# kind, the range of the change's moment in the cycle (ms), what it stands for
summary() {
    awk -v kind="$1" -v lo="$2" -v hi="$3" '$1 == kind && $2 >= lo && $2 <= hi { print $3 }' \
        "$run/reactions" | sort -n | awk -v what="$4" '
        { v[++n] = $1 }
        END {
            if (n == 0) { print what ": none"; exit }
            printf "%-44s %4d changes: median %3d ms, 99th percentile %3d ms, slowest %3d ms\n",
                what, n, v[int((n + 1) / 2)], v[int((n - 1) * 0.99) + 1], v[n]
        }'
}
summary order 250 1450 "orders, while a capture waits"
summary order 1500 1999 "orders, as the picture arrives, is written"
summary order 2000 2900 "orders, with nothing waiting"
summary position 0 0 "positions (each asks for a capture)"
