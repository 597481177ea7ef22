#!/usr/bin/env bash
# The panel on Xvfb with openbox, through the library's bridge, on a scripted engine process
# that swaps its one position for another between two polls (position 7 for 8, as a stop loss
# and a pending order's fill in the same 100 ms would): with "Save screen" on, the panel
# selects 8, leaves #7_Close.png and #8_Open.png, and its Close acts on 8.
# Usage: bridge_swap_e2e.sh <folder of the built vorandel and libVorandel.so> <bridge_fake_engine>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
build=$(realpath "$1")
fake_engine=$(realpath "$2")

E2E_FIRST_DISPLAY=${E2E_FIRST_DISPLAY:-130}
E2E_SCREEN=${E2E_SCREEN:-1024x768x24}

e2e_setup "$build"
cd "$E2E_DIR"
export VORANDEL_ENGINE=bridge
socket="$XDG_RUNTIME_DIR/vorandel-engine.sock"

now_ms() { date +%s%3N; }
step() { echo "$(date +%T.%3N) $*"; }
# Waits up to $2 ms for the command $1 to succeed.
wait_for() {
    local deadline=$(($(now_ms) + $2))
    until eval "$1"; do
        [ "$(now_ms)" -le "$deadline" ] || return 1
        sleep 0.02
    done
}

# The scripted engine reads its commands from a pipe held open here, and logs what it does.
mkfifo engine.in
exec 3<>engine.in
"$fake_engine" "$socket" "$E2E_DIR/engine.log" <engine.in &
E2E_PIDS+=($!)
commands=0
engine_do() {
    echo "$1" >&3
    commands=$((commands + 1))
    wait_for 'grep -qx "done $commands" engine.log' 5000 || e2e_fail "the engine did not do: $1"
}
state() {
    echo '{"type":"state","shared":true,"digits":5,"max_positions":20,"max_orders":20,"positions":['"$1"'],"orders":[]}'
}
# The panel's calls that reached the engine, one a line: the function and its value.
calls() {
    /usr/bin/python3 -c '
import json, sys
for line in open(sys.argv[1]):
    message = json.loads(line.partition(" ")[2]) if line[0].isdigit() else {}
    if message.get("type") == "call":
        print(message["fn"], json.dumps(message.get("value", "")))
' engine.log
}
last_selected() { calls | grep '^_SetSelectedPosition ' | tail -n 1 | cut -d' ' -f2; }

wait_for 'grep -qx listening engine.log' 5000 || e2e_fail "the engine did not start"
engine_do 'greet {"type":"hello","protocol":1,"role":"engine","name":"swapper"}'
engine_do "greet $(state 7)"

step "the panel, with Save screen on, on an engine with position 7"
printf '[Screens]\r\nSaveScreen=1\r\n' >Vorandel.ini
e2e_start_panel
pid=$E2E_LAST
win=$(e2e_wait_window "$pid") || e2e_fail "no panel window"
wait_for '[ "$(last_selected)" = 7 ]' 5000 || e2e_fail "the panel did not select 7: $(calls)"

step "the engine swaps 7 for 8"
t0=$(now_ms)
engine_do "send $(state 8)"
wait_for '[ "$(last_selected)" = 8 ]' 2000 || e2e_fail "the panel did not select 8: $(calls)"
echo "8 selected $(($(now_ms) - t0)) ms after the engine sent it"
wait_for '[ -e "Screens/#8_Open.png" ]' 1000 || e2e_fail "no opening picture: $(ls Screens)"
# shellcheck disable=SC2012 # in name order; the panel names its pictures #<ticket>_<change>.png
[ "$(ls Screens | tr '\n' ' ')" = "#7_Close.png #8_Open.png " ] ||
    e2e_fail "pictures: $(ls Screens | tr '\n' ' '), not #7_Close.png and #8_Open.png"

step "Close acts on 8"
read -r x y _ < <(e2e_geometry "$win")
xdotool mousemove $((x + 66)) $((y + 272)) click 1
wait_for 'calls | grep -q "^_SetClose true"' 2000 || e2e_fail "Close did not reach the engine: $(calls)"
[ "$(calls | sed '/^_SetClose /q' | grep '^_SetSelectedPosition ' | tail -n 1)" = "_SetSelectedPosition 8" ] ||
    e2e_fail "Close acted on another selection: $(calls)"

step "Exit"
xdotool mousemove $((x + 118)) $((y + 13)) click 1
e2e_wait_exit "$pid" || e2e_fail "Exit did not end the program"
[ "$E2E_RC" = 0 ] || e2e_fail "exit code $E2E_RC"
echo "PASS"
