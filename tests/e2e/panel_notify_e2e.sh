#!/usr/bin/env bash
# What a trader is told, as a new user meets it: the panel installed in a fresh HOME and started
# from its desktop entry (gio launch, no terminal) on Xvfb with openbox, a session bus and a
# notification daemon (dunst). After a Buy, two commands the engine refuses, a Modify whose stop
# loss is above the price and a pending Buy at price 0: each shows a notification naming the
# reason, and the journal kept in the state folder holds it. First with the engine in process,
# then through the bridge to vorandel-paper, started from its launcher without a terminal.
# With E2E_KEEP=1 the folder stays, with a picture of the screen at each notification.
# Usage: panel_notify_e2e.sh <build dir> <ink_watch>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
build=$1
watch=$(realpath "$2")
install_sh="$here/../../scripts/install.sh"

E2E_FIRST_DISPLAY=${E2E_FIRST_DISPLAY:-150}
E2E_SCREEN=${E2E_SCREEN:-1024x768x24}
E2E_TIME_LIMIT=${E2E_TIME_LIMIT:-110}

e2e_setup_x
cd "$E2E_DIR"
export HOME="$E2E_DIR/home" XDG_RUNTIME_DIR="$E2E_DIR/run" VORANDEL_ENGINE_LATENCY_MS=20
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_DATA_DIRS XDG_STATE_HOME
unset VORANDEL_ENGINE VORANDEL_ENGINE_JOURNAL VORANDEL_ENGINE_SOCKET VORANDEL_NOTIFY
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
export PATH="$HOME/.local/bin:$PATH"
"$install_sh" --no-build --build-dir "$build" >install.log 2>&1 ||
    e2e_fail "install: $(cat install.log)"
# shellcheck disable=SC2034 # read by the condition e2e_wait_for evaluates
folder="$HOME/.local/lib/vorandel"
entry="$HOME/.local/share/applications/vorandel.desktop"
journal="$HOME/.local/state/vorandel/journal.log"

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
e2e_wait_for '[ "$(dunstctl is-paused 2>/dev/null)" = false ]' ||
    e2e_fail "dunst did not start: $(cat dunst.log)"

click() { xdotool mousemove $((x + $1)) $((y + $2)) click 1; }

# Types $3 into the panel's field at $1 $2, in place of what it held.
type_into() {
    xdotool mousemove $((x + $1)) $((y + $2)) click --repeat 2 1
    xdotool key ctrl+a
    xdotool type --delay 30 "$3"
}

# Starts the panel from its desktop entry, by the desktop's own launcher, with the environment
# given; sets pid, x and y. It is not this shell's child, so its end is watched, not waited for.
launch() {
    env "$@" gio launch "$entry" >>panel.log 2>&1 || e2e_fail "gio launch failed"
    e2e_wait_for 'pid=$(pgrep -f -x "$folder/vorandel" | head -1 || true); [ -n "$pid" ]' ||
        e2e_fail "the desktop entry started no panel: $(sed -n 's/^Exec=//p' "$entry")"
    local win
    win=$(e2e_wait_window "$pid") || e2e_fail "no panel window"
    e2e_wait_first_frame "$win" || e2e_fail "no first frame"
    read -r x y _ _ <<<"$(e2e_geometry "$win")"
}

exit_panel() {
    click 118 13
    e2e_wait_for '! kill -0 "$pid" 2>/dev/null' || e2e_fail "Exit did not end the panel"
}

# Waits for a notification of ours whose summary and body match the extended regular
# expressions $1 and $2, and keeps a picture of the screen as $3.png when the folder is kept.
notified() {
    local line="^Vorandel\\|($1)\\|$2\\|NORMAL\$"
    e2e_wait_for 'grep -Eq "$line" shown.log 2>/dev/null' ||
        e2e_fail "no notification \"$1\" of \"$2\": $(cat shown.log 2>&1)"
    [ -z "${E2E_KEEP:-}" ] || import -window root "$E2E_DIR/$3.png"
}

# Buy, then the two refusals, each told with the summaries $1 (one) and $2 (one or a count) and
# a body that starts with $3; a picture of each goes to $4-modify.png and $4-pending.png.
trade_and_be_refused() {
    local one=$1 any=$2 told=$3 name=$4
    e2e_buy_shows_ticket "$watch" "$x" "$y"
    # A stop loss of 2 above a buy at about 1.1, then Modify.
    type_into 76 191 2
    click 66 246
    notified "$one" "${told}modify position stop loss 2 take profit 0: the stop loss is not below the price" \
        "$name-modify"
    # Pending orders, a price of 0, then Buy; told alone or with the Modify's refusal.
    click 12 77
    type_into 84 99 0
    click 36 160
    notified "$any" "(The last: )?${told}buy pending [0-9.]+ lots at 0: the order price is not a positive finite number" \
        "$name-pending"
    click 12 77 # back to positions, as the settings file is written at the exit
    exit_panel
}

# ---- the engine in the panel's process
launch
trade_and_be_refused "Command refused" "Command refused|[0-9]+ commands refused" "" in-process
for reason in "the stop loss is not below the price" \
    "the order price is not a positive finite number"; do
    grep -q "rejected: $reason" "$journal" ||
        e2e_fail "the kept journal lacks \"$reason\": $(cat "$journal")"
done
! grep -q "rejected" panel.log || e2e_fail "the journal went to standard error without a terminal"

# ---- through the bridge to vorandel-paper, which keeps its journal in the same file
(cd "$HOME" && exec vorandel-paper) >paper.log 2>&1 </dev/null &
E2E_PIDS+=("$!")
e2e_wait_for 'grep -q "panel: waiting" paper.log' || e2e_fail "vorandel-paper does not serve: $(cat paper.log)"
launch VORANDEL_ENGINE=bridge
trade_and_be_refused "The engine reports an error" \
    "The engine reports an error|[0-9]+ errors from the engine" "command refused: " bridge
for line in "rejected: the stop loss is not below the price" \
    "the engine says: command refused: modify position stop loss 2 take profit 0: the stop loss is not below the price" \
    "the engine says: command refused: buy pending .* lots at 0: the order price is not a positive finite number"; do
    grep -q "$line" "$journal" || e2e_fail "the kept journal lacks \"$line\": $(cat "$journal")"
done
[ "$(grep -c "rejected: the stop loss is not below the price" "$journal")" = 2 ] ||
    e2e_fail "vorandel-paper's refusal is not in the kept journal: $(cat "$journal")"
echo "refused in process and through vorandel-paper: notified with the reason, kept in $journal"
