#!/usr/bin/env bash
# What a trader is told, as a new user meets it, on Xvfb with openbox, a session bus and a
# notification daemon (dunst): the panel started the way the applications menu starts it (no
# terminal), Buy, then a Modify whose stop loss is above the price. The engine refuses it: a
# notification names the reason, and the journal kept in the state folder holds the line.
# Usage: panel_notify_e2e.sh <folder of the built vorandel and libVorandel.so> <ink_watch>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
watch=$(realpath "$2")

E2E_FIRST_DISPLAY=${E2E_FIRST_DISPLAY:-150}
E2E_SCREEN=${E2E_SCREEN:-1024x768x24}

e2e_setup "$1"
cd "$E2E_DIR"
export VORANDEL_ENGINE_LATENCY_MS=20 XDG_STATE_HOME="$E2E_DIR/state"
unset VORANDEL_ENGINE_JOURNAL VORANDEL_NOTIFY

# A session bus with nothing to start on it, and dunst showing on this display, writing down
# each notification it shows.
cat >bus.conf <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:tmpdir=$E2E_DIR</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>
CONF
exec 3< <(exec dbus-daemon --nofork --config-file="$E2E_DIR/bus.conf" --print-address=1 2>bus.log)
E2E_PIDS+=("$!")
read -r -t 20 DBUS_SESSION_BUS_ADDRESS <&3 || e2e_fail "no session bus: $(cat bus.log)"
export DBUS_SESSION_BUS_ADDRESS
printf '#!/bin/sh\nprintf "%%s|%%s|%%s|%%s\\n" "$1" "$2" "$3" "$5" >>"%s/shown.log"\n' \
    "$E2E_DIR" >record.sh
chmod +x record.sh
printf '[record]\n    appname = "*"\n    script = %s/record.sh\n' "$E2E_DIR" >dunstrc
dunst -config dunstrc >dunst.log 2>&1 &
E2E_PIDS+=("$!")
for _ in $(seq 1 200); do
    [ "$(dunstctl is-paused 2>/dev/null)" = false ] && break
    sleep 0.05
done
[ "$(dunstctl is-paused 2>/dev/null)" = false ] || e2e_fail "dunst did not start: $(cat dunst.log)"

# Started without a terminal, as from the menu: what it says goes to a file.
(exec ./vorandel) >>panel.log 2>&1 &
pid=$!
E2E_PIDS+=("$pid")
win=$(e2e_wait_window "$pid") || e2e_fail "no panel window"
sleep 0.3
read -r x y _ < <(e2e_geometry "$win")
e2e_buy_shows_ticket "$watch" "$x" "$y"

# A stop loss of 2 above a buy at about 1.1, then Modify.
xdotool mousemove $((x + 76)) $((y + 191)) click --repeat 2 1
xdotool key ctrl+a
xdotool type --delay 30 "2"
xdotool mousemove $((x + 66)) $((y + 246)) click 1
reason="the stop loss is not below the price"
for _ in $(seq 1 100); do
    grep -q "^Vorandel|Command refused|.*$reason|NORMAL$" shown.log 2>/dev/null && break
    sleep 0.05
done
grep -q "^Vorandel|Command refused|modify position stop loss 2 take profit 0: $reason|NORMAL$" \
    shown.log || e2e_fail "no notification of the refusal: $(cat shown.log 2>&1)"
journal="$XDG_STATE_HOME/vorandel/journal.log"
grep -q "rejected: $reason" "$journal" || e2e_fail "the kept journal lacks the refusal: $(cat "$journal")"
! grep -q "rejected" panel.log || e2e_fail "the journal went to standard error without a terminal"

click_exit() { xdotool mousemove $((x + 118)) $((y + 13)) click 1; }
click_exit
e2e_wait_exit "$pid" || e2e_fail "Exit did not end the panel"
echo "a refused Modify: notified with its reason, and kept in $journal"
