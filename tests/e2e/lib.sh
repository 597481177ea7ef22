# shellcheck shell=bash
# Shared helpers of the end-to-end tests: a private Xvfb with openbox, a fresh folder holding
# a copy of the program and its engine, and clean-up of everything on exit.
# Usage: source lib.sh; e2e_setup <build dir>   (or e2e_setup_x for a test without the panel)
# Settings: E2E_FIRST_DISPLAY (70), E2E_SCREEN (1280x1024x24), E2E_SERVER (Xvfb, or Xtigervnc,
# whose screen can change size with xrandr), E2E_TIME_LIMIT (50 s; keep it below the test's
# ctest TIMEOUT, so that a hung test still cleans up after itself), E2E_WAIT (30 s, the limit
# of each wait for an event).
set -euo pipefail

# A test waits for the event it checks, never for a time: this limit is only reached by a fault,
# even on a loaded machine.
E2E_WAIT=${E2E_WAIT:-30}

E2E_PIDS=()
E2E_DIR=""
E2E_XVFB=""
E2E_WATCHDOG=""

e2e_fail() {
    echo "FAIL: $*" >&2
    local p
    for p in "${E2E_PIDS[@]}"; do ps -o pid=,stat=,wchan:20=,args= -p "$p" >&2 || true; done
    [ -n "$E2E_DIR" ] && [ -s "$E2E_DIR/panel.log" ] && sed 's/^/panel: /' "$E2E_DIR/panel.log" >&2
    if [ -n "${DISPLAY:-}" ] && [ -n "$E2E_DIR" ]; then
        import -window root "$E2E_DIR/failure.png" 2>/dev/null &&
            echo "screenshot: $E2E_DIR/failure.png (kept)" >&2 && E2E_KEEP=1
    fi
    exit 1
}

# Waits until the shell condition $1, evaluated afresh each time, holds; false after E2E_WAIT
# seconds. Usage: e2e_wait_for '[ "$(count_boxes)" = 2 ]' || e2e_fail "..."
e2e_wait_for() {
    local deadline=$((SECONDS + E2E_WAIT))
    until eval "$1"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}

e2e_cleanup() {
    local p
    if [ -n "$E2E_WATCHDOG" ]; then
        kill "$E2E_WATCHDOG" 2>/dev/null || true
        wait "$E2E_WATCHDOG" 2>/dev/null || true
    fi
    for p in "${E2E_PIDS[@]}"; do kill -9 "$p" 2>/dev/null || true; done
    for p in "${E2E_PIDS[@]}"; do wait "$p" 2>/dev/null || true; done
    if [ -n "$E2E_XVFB" ]; then
        kill "$E2E_XVFB" 2>/dev/null || true
        wait "$E2E_XVFB" 2>/dev/null || true
    fi
    if [ -n "$E2E_DIR" ] && [ -z "${E2E_KEEP:-}" ]; then rm -rf "$E2E_DIR"; fi
}

# Whether display number $1 is held: a lock file naming a live process, or a socket without a
# lock. A lock left by a server that was killed outright does not count; Xvfb replaces it.
e2e_display_taken() {
    local lock="/tmp/.X$1-lock" pid
    if [ -e "$lock" ]; then
        pid=$(tr -d ' \n' <"$lock" 2>/dev/null || true)
        [ -z "$pid" ] || [ -d "/proc/$pid" ]
        return
    fi
    [ -e "/tmp/.X11-unix/X$1" ]
}

# The X server of E2E_SERVER on display $1, with a screen of E2E_SCREEN, in place of the shell.
e2e_exec_x() {
    local screen=${E2E_SCREEN:-1280x1024x24}
    case "${E2E_SERVER:-Xvfb}" in
    Xvfb) exec Xvfb "$1" -screen 0 "$screen" -nolisten tcp ;;
    Xtigervnc) exec Xtigervnc "$1" -geometry "${screen%x*}" -depth "${screen##*x}" \
        -SecurityTypes None -rfbport -1 -nolisten tcp ;;
    *) echo "unknown X server $E2E_SERVER" >&2 && exit 1 ;;
    esac
}

# Starts the X server on the first free display from E2E_FIRST_DISPLAY (70) up; two tests racing
# for one number make one server fail, and that one moves on to the next number.
e2e_start_x() {
    local n first=${E2E_FIRST_DISPLAY:-70}
    for n in $(seq "$first" $((first + 70))); do
        e2e_display_taken "$n" && continue
        e2e_exec_x ":$n" >"$E2E_DIR/xvfb.log" 2>&1 &
        E2E_XVFB=$!
        local deadline=$((SECONDS + E2E_WAIT))
        while [ "$SECONDS" -lt "$deadline" ]; do
            if ! kill -0 "$E2E_XVFB" 2>/dev/null; then break; fi
            # The server that answers must be ours: another test may have taken the number
            # first, and then our Xvfb is on its way out.
            if xdpyinfo -display ":$n" >/dev/null 2>&1; then
                if [ "$(tr -d ' \n' <"/tmp/.X$n-lock" 2>/dev/null)" = "$E2E_XVFB" ] &&
                    kill -0 "$E2E_XVFB" 2>/dev/null; then
                    export DISPLAY=":$n"
                    return 0
                fi
                break
            fi
            sleep 0.05
        done
        kill "$E2E_XVFB" 2>/dev/null || true
        wait "$E2E_XVFB" 2>/dev/null || true
        E2E_XVFB=""
    done
    e2e_fail "no free display for ${E2E_SERVER:-Xvfb}"
}

e2e_start_wm() {
    # openbox announces itself before it handles map requests, and drops those that come while
    # it starts: it is ready once it has framed a probe window. A probe it dropped is replaced.
    # Now and then openbox ends while it starts on a loaded machine; it is started again, and
    # what it said goes to the test's output. Each probe waits longer than the one before, as a
    # loaded machine may be slow to show one that was not dropped.
    local attempt=0 probe wm="" starts=0 deadline=$((SECONDS + E2E_WAIT))
    while [ "$SECONDS" -lt "$deadline" ]; do
        attempt=$((attempt + 1))
        if [ -z "$wm" ] || ! kill -0 "$wm" 2>/dev/null; then
            if [ -n "$wm" ]; then
                wait "$wm" 2>/dev/null || true
                echo "openbox ended while starting:" >&2
                sed 's/^/  openbox: /' "$E2E_DIR/openbox.log" >&2 || true
            fi
            starts=$((starts + 1))
            [ "$starts" -le 3 ] || e2e_fail "openbox did not stay up"
            openbox --sm-disable >"$E2E_DIR/openbox.log" 2>&1 &
            wm=$!
            E2E_PIDS+=("$wm")
        fi
        xmessage -name vorandel-probe probe >/dev/null 2>&1 &
        probe=$!
        for _ in $(seq 1 $((20 * attempt))); do
            if xprop -name vorandel-probe _NET_FRAME_EXTENTS 2>/dev/null | grep -q '='; then
                kill "$probe" 2>/dev/null || true
                wait "$probe" 2>/dev/null || true
                return 0
            fi
            kill -0 "$wm" 2>/dev/null || break
            sleep 0.05
        done
        kill "$probe" 2>/dev/null || true
        wait "$probe" 2>/dev/null || true
    done
    e2e_fail "openbox did not start"
}

# Ends this test if it is still running after E2E_TIME_LIMIT seconds. ctest kills a test that
# overruns its TIMEOUT outright, and then no trap runs: the servers' lock files and the folder
# stay behind. Ending it first lets the EXIT trap do its work. The shell runs a trap only once
# its foreground command has ended, so that command is ended too.
e2e_watchdog() {
    local limit=${E2E_TIME_LIMIT:-50} main=$$
    (
        s=""
        trap '[ -z "$s" ] || kill "$s" 2>/dev/null; exit 0' TERM
        sleep "$limit" &
        s=$!
        wait "$s" || exit 0
        echo "FAIL: still running after $limit s; what it was running:" >&2
        ps -o pid=,stat=,etime=,args= --ppid "$main" >&2 2>/dev/null || true
        kill -TERM "$main" 2>/dev/null || true
        for p in $(ps -o pid= --ppid "$main" 2>/dev/null); do
            [ "$p" = "$BASHPID" ] || kill -TERM "$p" 2>/dev/null || true
        done
    ) </dev/null >/dev/null &
    E2E_WATCHDOG=$!
}

# A fresh folder, clean-up on exit, the watchdog, Xvfb and openbox: what every test on a
# display needs.
e2e_setup_x() {
    E2E_DIR=$(mktemp -d /tmp/vorandel-e2e.XXXXXX)
    trap e2e_cleanup EXIT
    trap 'exit 1' INT TERM HUP
    e2e_watchdog
    e2e_start_x
    e2e_start_wm
}

# e2e_setup <folder of the built vorandel and libVorandel.so>
e2e_setup() {
    local build=$1
    E2E_DIR=$(mktemp -d /tmp/vorandel-e2e.XXXXXX)
    trap e2e_cleanup EXIT
    trap 'exit 1' INT TERM HUP
    e2e_watchdog
    cp "$build/vorandel" "$build/libVorandel.so" "$E2E_DIR/"
    # A runtime folder of this test's own, so that the lock file is not shared with anything else.
    export XDG_RUNTIME_DIR="$E2E_DIR/run"
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    e2e_start_x
    e2e_start_wm
}

# Starts the copied program in its folder; the pid is in E2E_LAST. The engine's journal goes
# to panel.log beside what the panel says, and the desktop is told nothing, unless the test
# says otherwise.
e2e_start_panel() {
    (cd "$E2E_DIR" &&
        VORANDEL_ENGINE_JOURNAL=${VORANDEL_ENGINE_JOURNAL:-$E2E_DIR/panel.log} \
            VORANDEL_NOTIFY=${VORANDEL_NOTIFY:-0} exec ./vorandel) >>"$E2E_DIR/panel.log" 2>&1 &
    E2E_LAST=$!
    E2E_PIDS+=("$E2E_LAST")
}

# The first visible top-level window of a pid whose title matches a pattern ("^Vorandel$" unless
# given), waiting for it.
e2e_wait_window() {
    # shellcheck disable=SC2034 # read by the condition e2e_wait_for evaluates
    local pid=$1 name=${2:-^Vorandel\$} w=""
    e2e_wait_for 'w=$(xdotool search --all --onlyvisible --pid "$pid" --name "$name" 2>/dev/null |
        head -1 || true); [ -n "$w" ]' || return 1
    echo "$w"
}

# Waits until the panel's window $1 shows its first frame: its icons are set right after it.
# Read whole before it is searched: grep -q stops early, and pipefail would count xprop's broken
# pipe as a failure.
e2e_wait_first_frame() {
    local win=$1
    e2e_wait_for '[[ "$(xprop -id "$win" _NET_WM_ICON 2>/dev/null)" == *"Icon ("* ]]'
}

# Waits until the window $1 is at "x y w h" $2 (the window manager may still be placing it, or
# the panel still moving it); false if it never gets there.
e2e_wait_geometry() {
    # shellcheck disable=SC2034 # read by the condition e2e_wait_for evaluates
    local win=$1 want=$2
    e2e_wait_for '[ "$(e2e_geometry "$win" 2>/dev/null)" = "$want" ]'
}

# Waits until the window $1 has the keyboard, so that what is typed next goes to it: the window
# manager gives it on a click or an activation in its own time.
e2e_wait_focus() {
    # shellcheck disable=SC2034 # read by the condition e2e_wait_for evaluates
    local win=$1
    e2e_wait_for '[ "$(xdotool getwindowfocus 2>/dev/null)" = "$win" ]'
}

# Waits for a child process to end and puts its exit code in E2E_RC. Not for use inside $(...):
# a subshell cannot wait for its parent's children.
e2e_wait_exit() {
    local pid=$1
    e2e_wait_for '! kill -0 "$pid" 2>/dev/null || [ "$(ps -o stat= -p "$pid" 2>/dev/null | cut -c1)" = Z ]' ||
        return 1
    E2E_RC=0
    wait "$pid" || E2E_RC=$?
}

# "x y w h" of a window's client area in root coordinates.
e2e_geometry() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4}
        /^  Width:/{w=$2} /^  Height:/{h=$2} END{print x, y, w, h}'
}

# Clicks Buy on the panel whose client area starts at x y, and fails unless its ticket shows.
# The time it took is printed, taken from outside: ink_watch looks at the ticket field every few
# milliseconds and gives the time it first sees text there. The click's time is taken before
# xdotool starts, so the time xdotool takes to deliver it is counted too. It is not checked: a
# loaded machine may take longer than a trader's would. The field must be empty before the click.
# Usage: e2e_buy_shows_ticket <ink_watch> <x> <y>
e2e_buy_shows_ticket() {
    local watch=$1 x=$2 y=$3 watcher t0 t1
    xdotool mousemove $((x + 36)) $((y + 160))
    # A watch of an earlier Buy left its answers here: they must not be read as this one's.
    rm -f "$E2E_DIR/ink.txt"
    "$watch" $((x + 40)) $((y + 121)) 52 17 20 $((E2E_WAIT * 1000)) >"$E2E_DIR/ink.txt" 2>&1 &
    watcher=$!
    E2E_PIDS+=("$watcher")
    e2e_wait_for 'grep -q "^ready [0-9]*$" "$E2E_DIR/ink.txt" 2>/dev/null' ||
        e2e_fail "ink_watch did not start"
    grep -q '^ready 0$' "$E2E_DIR/ink.txt" ||
        e2e_fail "the ticket field is not empty before Buy: $(cat "$E2E_DIR/ink.txt")"
    t0=$(date +%s%3N)
    xdotool click 1
    e2e_wait_exit "$watcher" || e2e_fail "ink_watch did not end"
    [ "$E2E_RC" = 0 ] || e2e_fail "no ticket shown: $(cat "$E2E_DIR/ink.txt")"
    t1=$(sed -n 2p "$E2E_DIR/ink.txt")
    echo "ticket shown $((t1 - t0)) ms after the click"
}
