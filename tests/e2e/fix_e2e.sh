#!/usr/bin/env bash
# The panel trading on a FIX venue as the README tells a new user to try it, on Xvfb with
# openbox: the venue simulator, vorandel-fix on the README's config for it, the panel with
# VORANDEL_ENGINE=bridge and Save screen on. Buy shows its ticket and its opening picture,
# Modify places the stop loss and the take profit at the venue, vorandel-fix stopped and started
# again shows the same ticket (and no closing picture), Close closes it at the venue, cancels
# the two orders and writes the closing picture.
# Usage: fix_e2e.sh <build folder> <ink_watch> <vorandel-fix> <vorandel-fix-sim>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
build=$(realpath "$1")
watch=$(realpath "$2")
fix=$(realpath "$3")
sim=$(realpath "$4")
source_dir=$(cd "$here/../.." && pwd)

E2E_FIRST_DISPLAY=${E2E_FIRST_DISPLAY:-170}
E2E_SCREEN=${E2E_SCREEN:-1024x768x24}
E2E_TIME_LIMIT=${E2E_TIME_LIMIT:-80}

e2e_setup "$build"
cd "$E2E_DIR"
export VORANDEL_ENGINE=bridge

step() { echo "$(date +%T.%3N) $*"; }
click() { xdotool mousemove "$1" "$2" click 1; }
# Pixels of the ticket field that are not white: the number shown in it.
ticket_ink() {
    import -window root "$E2E_DIR/$1.png"
    convert "$E2E_DIR/$1.png" -crop "52x17+$((x + 40))+$((y + 121))" +repage -fill black \
        +opaque white -format '%[fx:int(mean*w*h+0.5)]' info: | awk '{print 52 * 17 - $1}'
}
# Replaces what a field holds by $3, typed at x+$1, y+$2.
type_into() {
    xdotool mousemove $((x + $1)) $((y + $2)) click --repeat 2 1
    xdotool key ctrl+a
    xdotool type --delay 30 "$3"
}
# Whether the simulator printed a line matching the pattern $1 (its prices without trailing
# zeros).
venue_says() { grep -Eq "$1" sim.log; }
journal_says() { grep -q "$1" engine-journal.log 2>/dev/null; }

step "the venue simulator, still at 1.10000 / 1.10002, on a free port"
"$sim" --port 0 --folder "$E2E_DIR/sim" --step-ms 0 >sim.log 2>&1 &
E2E_PIDS+=($!)
e2e_wait_for 'venue_says "^listening on port [0-9]+"' || e2e_fail "the simulator did not start: $(cat sim.log)"
port=$(sed -n 's/^listening on port \([0-9]*\),.*/\1/p' sim.log)
# The README's config for the simulator, on the port it took.
sed "s/^SocketConnectPort=.*/SocketConnectPort=$port/" "$source_dir/docs/vorandel-fix.sim.cfg" >fix.cfg

engine_runs=0
start_engine() {
    engine_runs=$((engine_runs + 1))
    VORANDEL_ENGINE_JOURNAL="$E2E_DIR/engine-journal.log" "$fix" fix.cfg >"engine-$engine_runs.log" 2>&1 &
    engine_pid=$!
    E2E_PIDS+=("$engine_pid")
    e2e_wait_for '[ "$(grep -c "trading is open" engine-journal.log 2>/dev/null)" = "$engine_runs" ]' ||
        e2e_fail "vorandel-fix did not open trading: $(cat "engine-$engine_runs.log" engine-journal.log)"
}
stop_engine() {
    kill -TERM "$engine_pid"
    e2e_wait_exit "$engine_pid" || e2e_fail "vorandel-fix did not stop"
    [ "$E2E_RC" = 0 ] || e2e_fail "vorandel-fix ended with $E2E_RC: $(cat "engine-$engine_runs.log")"
}

step "vorandel-fix, then the panel"
start_engine
e2e_start_panel
pid=$E2E_LAST
win=$(e2e_wait_window "$pid") || e2e_fail "no panel window"
x=10 y=95 # the first-start place
e2e_wait_geometry "$win" "$x $y 132 334" || e2e_fail "not at the first-start place: $(e2e_geometry "$win")"
click $((x + 12)) $((y + 317)) # Save screen
e2e_wait_for 'journal_says "hello from the panel"' || e2e_fail "the panel did not connect"

step "Buy: the ticket in the panel, the order filled at the venue"
e2e_buy_shows_ticket "$watch" "$x" "$y"
e2e_wait_for 'ls Screens/*_Open.png >/dev/null 2>&1' || e2e_fail "no opening picture"
ticket=$(basename Screens/*_Open.png _Open.png)
ticket=${ticket#\#}
venue_says '^order V1 \(.*\): buy 1000 at market: filled, 1000 at 1\.10002$' ||
    e2e_fail "the venue did not fill the Buy: $(cat sim.log)"
journal_says "ticket $ticket: position opened: buy 0.01 lots at 1.10002" ||
    e2e_fail "the engine has no position $ticket: $(cat engine-journal.log)"

step "Modify: the stop loss and the take profit rest at the venue"
type_into 76 191 "1.09000"
type_into 76 215 "1.11000"
click $((x + 66)) $((y + 246))
e2e_wait_for 'venue_says "^order V2 \(.*\): sell stop 1000 at 1\.09: rests$" &&
              venue_says "^order V3 \(.*\): sell limit 1000 at 1\.11: rests$"' ||
    e2e_fail "the venue holds no stop loss and take profit: $(cat sim.log)"
e2e_wait_for 'journal_says "ticket $ticket: take profit placed" && journal_says "ticket $ticket: stop loss placed"' ||
    e2e_fail "the engine did not see them placed: $(cat engine-journal.log)"

step "vorandel-fix stopped and started again: the same ticket, nothing closed"
stop_engine
e2e_wait_for 'grep -q "lost the connection to the engine" panel.log' || e2e_fail "the panel did not see the engine go"
start_engine
e2e_wait_for '[ "$(grep -c "hello from the panel" engine-journal.log)" = 2 ]' ||
    e2e_fail "the panel did not connect again"
journal_says "the book is reconciled with the venue: 1 positions, 0 orders" ||
    e2e_fail "the book did not come back: $(cat engine-journal.log)"
[ "$(ticket_ink restarted)" -gt 20 ] || e2e_fail "the ticket is no longer shown"
[ ! -e "Screens/#${ticket}_Close.png" ] || e2e_fail "a restart looked like a closed position"

step "Close: closed at the venue, its orders cancelled, the closing picture"
click $((x + 66)) $((y + 272))
e2e_wait_for '[ -e "Screens/#${ticket}_Close.png" ]' || e2e_fail "no closing picture"
e2e_wait_for '[ "$(ticket_ink closed)" = 0 ]' || e2e_fail "the ticket is still shown"
e2e_wait_for 'venue_says "^order V4 \(.*\): sell 1000 at market: filled, 1000 at 1\.1$" &&
              venue_says "^order V2 \(.*\): sell stop 1000 at 1\.09: cancelled$" &&
              venue_says "^order V3 \(.*\): sell limit 1000 at 1\.11: cancelled$"' ||
    e2e_fail "the venue did not close the position and cancel its orders: $(cat sim.log)"
[ "$(find Screens -mindepth 1 | wc -l)" = 2 ] || e2e_fail "pictures besides the two: $(ls Screens)"

step "Exit"
click $((x + 118)) $((y + 13))
e2e_wait_exit "$pid" || e2e_fail "Exit did not end the program"
[ "$E2E_RC" = 0 ] || e2e_fail "exit code $E2E_RC"
stop_engine
echo "PASS"
