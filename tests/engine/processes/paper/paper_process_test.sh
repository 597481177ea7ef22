#!/usr/bin/env bash
# vorandel-paper as a program: its usage, its refusals at start, a panel's hello and a trade
# through the socket, the frames it writes when its output is not a terminal, and a clean end
# on SIGTERM.
# Usage: paper_process_test.sh <vorandel-paper>
set -euo pipefail
bin=$1
dir=$(mktemp -d)
pid=""
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null || true; rm -rf "$dir"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
# The latest complete frame of a view written to a file.
latest_frame() {
    awk '/^--- frame /{f=""; next} /^--- end of frame /{last=f; next} {f=f $0 "\n"} END{printf "%s", last}' "$1"
}
# Waits for a command to succeed; the limit of 30 s is only reached by a fault, even on a
# loaded machine under a sanitizer.
wait_for() {
    local deadline=$((SECONDS + 30))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}

# ---- usage and refusals
"$bin" --help | grep -q '^  VORANDEL_ENGINE_SOCKET ' || fail "--help names no VORANDEL_ENGINE_SOCKET"
rc=0
"$bin" --fast 2>"$dir/err" || rc=$?
[ "$rc" = 2 ] && grep -q 'unknown argument "--fast"' "$dir/err" || fail "a bad argument: rc $rc"

touch "$dir/not-a-socket"
rc=0
VORANDEL_ENGINE_SOCKET="$dir/not-a-socket" "$bin" >/dev/null 2>"$dir/err" || rc=$?
[ "$rc" = 1 ] && grep -q "exists and is not a socket" "$dir/err" ||
    fail "a file in the socket's place: rc $rc, $(cat "$dir/err")"

# ---- serving
export VORANDEL_ENGINE_SOCKET="$dir/engine.sock" VORANDEL_ENGINE_SEED=5
export VORANDEL_ENGINE_LATENCY_MS=0 VORANDEL_ENGINE_JOURNAL="$dir/journal.log"
"$bin" >"$dir/view.txt" 2>"$dir/stderr.txt" &
pid=$!
wait_for test -S "$dir/engine.sock" || fail "no socket: $(cat "$dir/stderr.txt")"
[ "$(stat -c %a "$dir/engine.sock")" = 600 ] || fail "the socket is not private"

rc=0
"$bin" >/dev/null 2>"$dir/err" || rc=$?
[ "$rc" = 1 ] && grep -q "another engine is serving on \"$dir/engine.sock\"" "$dir/err" ||
    fail "a second engine on the same socket: rc $rc, $(cat "$dir/err")"

# The ticket of the position it opens, for the checks after it.
ticket=$(python3 - "$dir/engine.sock" <<'PY'
import json, socket, sys
s = socket.socket(socket.AF_UNIX)
s.settimeout(30)
s.connect(sys.argv[1])
f = s.makefile("rwb")
def send(**m):
    f.write((json.dumps(m) + "\n").encode()); f.flush()
def read():
    return json.loads(f.readline())
send(type="hello", protocol=1, role="panel")
assert read() == {"type": "hello", "protocol": 1, "role": "engine", "name": "vorandel-paper"}
assert read()["positions"] == []
send(type="call", seq=1, fn="_ResetAction")
send(type="call", seq=2, fn="_SetLotSize", value=0.3)
send(type="call", seq=3, fn="_SetBuy", value=True)
state = read()
assert len(state["positions"]) == 1, state
ticket = state["positions"][0]
send(type="call", seq=4, fn="_SetSelectedPosition", value=ticket)
print(ticket)
PY
) || fail "the protocol exchange"

# The view shows the position, selected, once the panel has gone.
shows_trade() {
    latest_frame "$dir/view.txt" | grep -q "^\\* $ticket  *buy  *0\\.3 " &&
        latest_frame "$dir/view.txt" | grep -q '^panel: waiting, on '
}
wait_for shows_trade || fail "the view shows no trade: $(latest_frame "$dir/view.txt")"
grep -q "ticket $ticket: position opened by command 1: buy 0.3 lots" "$dir/journal.log" ||
    fail "the journal file has no trade"

# ---- the end
kill -TERM "$pid"
rc=0
wait "$pid" || rc=$?
pid=""
[ "$rc" = 0 ] || fail "SIGTERM ended it with $rc"
[ ! -e "$dir/engine.sock" ] || fail "the socket file is left behind"
tail -1 "$dir/journal.log" | grep -q "engine stopped by SIGTERM" || fail "journal not flushed"
latest_frame "$dir/view.txt" | grep -q "engine stopped by SIGTERM" || fail "no last frame"
[ ! -s "$dir/stderr.txt" ] || fail "standard error: $(cat "$dir/stderr.txt")"
echo "usage, refusals, a trade, frames and SIGTERM: fine"
