#!/usr/bin/env bash
# The panel trading through an engine process, as the README tells a new user to run it, on
# Xvfb with openbox: start the engine, start the panel with VORANDEL_ENGINE=bridge, Buy, Close,
# stop the engine (the panel stays, refuses, keeps its ticket, captures nothing), start it again
# (the panel follows; the time it took is printed).
# Usage: bridge_e2e.sh <build folder> <ink_watch> paper|python
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
build=$(realpath "$1")
watch=$(realpath "$2")
engine_kind=$3
source_dir=$(cd "$here/../.." && pwd)

E2E_FIRST_DISPLAY=${E2E_FIRST_DISPLAY:-110}
E2E_SCREEN=${E2E_SCREEN:-1024x768x24}
E2E_TIME_LIMIT=${E2E_TIME_LIMIT:-80}

e2e_setup "$build"
cd "$E2E_DIR"
export VORANDEL_ENGINE=bridge
export VORANDEL_ENGINE_LATENCY_MS=20
# shellcheck disable=SC2034 # read by a wait_for condition
socket="$XDG_RUNTIME_DIR/vorandel-engine.sock"

now_ms() { date +%s%3N; }
step() { echo "$(date +%T.%3N) $*"; }
click() { xdotool mousemove "$1" "$2" click 1; }
shot() { import -window root "$E2E_DIR/$1.png"; }
# Pixels of the ticket field that are not white: the number shown in it.
ticket_ink() {
    shot "$1"
    convert "$E2E_DIR/$1.png" -crop "52x17+$((x + 40))+$((y + 121))" +repage -fill black \
        +opaque white -format '%[fx:int(mean*w*h+0.5)]' info: | awk '{print 52 * 17 - $1}'
}

# The engine process, its output in engine-<n>.log and its journal in engine-<n>-journal.log;
# the pid in engine_pid.
engine_runs=0
start_engine() {
    engine_runs=$((engine_runs + 1))
    engine_log="$E2E_DIR/engine-$engine_runs.log"
    case $engine_kind in
    paper) VORANDEL_ENGINE_JOURNAL="${engine_log%.log}-journal.log" "$build/vorandel-paper" >"$engine_log" 2>&1 & ;;
    python)
        PYTHONPATH="$source_dir/python" /usr/bin/python3 -u \
            "$source_dir/python/examples/paper_engine.py" >"$engine_log" 2>&1 &
        ;;
    esac
    engine_pid=$!
    E2E_PIDS+=("$engine_pid")
    e2e_wait_for '[ -S "$socket" ]' || e2e_fail "the engine made no socket: $(cat "$engine_log")"
}
stop_engine() {
    kill -TERM "$engine_pid"
    e2e_wait_exit "$engine_pid" || e2e_fail "the engine did not stop"
}
# The paper engine's latest complete view, written between "--- frame N" and its end line.
latest_frame() {
    awk '/^--- frame /{f="";next} /^--- end of frame /{last=f;next} {f=f $0 "\n"} END{printf "%s",last}' "$engine_log"
}
# Whether the engine's latest output shows ticket $1 as an open position (paper: with its
# open price).
engine_shows_position() {
    case $engine_kind in
    paper) latest_frame | grep -Eq "^[* ] $1 +buy +[0-9.]+ +[0-9]+\.[0-9]{5} " ;;
    python) grep '^state' "$engine_log" | tail -n 1 | grep -Eq "^state positions=\[([0-9]+, )*$1[],]" ;;
    esac
}
engine_shows_no_position() {
    case $engine_kind in
    paper) latest_frame | grep -q '^positions: 0 of' ;;
    python) grep '^state' "$engine_log" | tail -n 1 | grep -q '^state positions=\[\]' ;;
    esac
}
# The ticket of the newest opening picture.
newest_open() {
    local f
    # shellcheck disable=SC2012 # newest first; the panel names its pictures #<ticket>_Open.png
    f=$(ls -t Screens/*_Open.png 2>/dev/null | head -1) || return 1
    f=${f#Screens/#}
    echo "${f%_Open.png}"
}

step "engine, then the panel"
start_engine
e2e_start_panel
pid=$E2E_LAST
win=$(e2e_wait_window "$pid") || e2e_fail "no panel window"
x=10 y=95 # the first-start place
e2e_wait_geometry "$win" "$x $y 132 334" || e2e_fail "not at the first-start place: $(e2e_geometry "$win")"
click $((x + 12)) $((y + 317)) # Save screen, so that a false closing would leave a picture
e2e_wait_for 'grep -q "connected to the engine" panel.log' || e2e_fail "the panel did not connect"

step "Buy: the ticket in the panel, and in the engine"
e2e_buy_shows_ticket "$watch" "$x" "$y"
e2e_wait_for 'newest_open >/dev/null' || e2e_fail "no opening picture"
ticket=$(newest_open)
e2e_wait_for 'engine_shows_position "$ticket"' ||
    e2e_fail "the engine does not show position $ticket: $(tail -n 30 "$engine_log")"

step "Close: gone from both"
click $((x + 66)) $((y + 272))
e2e_wait_for '[ -e "Screens/#${ticket}_Close.png" ]' || e2e_fail "no closing picture"
e2e_wait_for '[ "$(ticket_ink closed)" = 0 ]' || e2e_fail "the ticket is still shown"
e2e_wait_for engine_shows_no_position || e2e_fail "the engine still shows a position"

step "Buy again, then stop the engine"
click $((x + 36)) $((y + 160))
e2e_wait_for '[ "$(newest_open)" != "$ticket" ]' || e2e_fail "no second opening"
ticket=$(newest_open)
stop_engine
e2e_wait_for 'grep -q "lost the connection to the engine" panel.log' || e2e_fail "the panel did not see the engine go"
# Buy, refused: nothing to send it to. A few pixels from the last Buy, which may have come less
# than half a second before: two presses at one place would be a double click.
click $((x + 42)) $((y + 165))
# Time for a fault to show: what follows checks that nothing happened, which no event marks.
sleep 1
kill -0 "$pid" 2>/dev/null || e2e_fail "the panel ended with its engine"
[ "$(ticket_ink stopped)" -gt 20 ] || e2e_fail "the ticket is no longer shown"
[ ! -e "Screens/#${ticket}_Close.png" ] || e2e_fail "a lost engine looked like a closed position"
[ "$(find Screens -mindepth 1 | wc -l)" = 3 ] || e2e_fail "pictures taken while the engine was away: $(ls Screens)"

step "the engine again: the panel follows"
t0=$(now_ms)
start_engine
e2e_wait_for '[ "$(grep -c "connected to the engine" panel.log)" = 2 ]' ||
    e2e_fail "the panel did not connect again"
echo "connected again $(($(now_ms) - t0)) ms after the engine started"
# The new engine has no positions: the panel follows it, and the refused Buy never reached it.
e2e_wait_for '[ "$(ticket_ink restarted)" = 0 ]' || e2e_fail "the panel does not follow the new engine"
case $engine_kind in
paper) ! grep -q 'received: buy' "$engine_log" || e2e_fail "a refused Buy reached the engine" ;;
python) ! grep -q '^command' "$engine_log" || e2e_fail "a refused Buy reached the engine" ;;
esac
click $((x + 36)) $((y + 160))
e2e_wait_for 'engine_shows_position "[0-9]+"' || e2e_fail "no position in the new engine after Buy"
e2e_wait_for '[ "$(ticket_ink rebought)" -gt 20 ]' || e2e_fail "no ticket after Buy on the new engine"

step "Exit"
click $((x + 118)) $((y + 13))
e2e_wait_exit "$pid" || e2e_fail "Exit did not end the program"
[ "$E2E_RC" = 0 ] || e2e_fail "exit code $E2E_RC"
stop_engine
echo "PASS"
