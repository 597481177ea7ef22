#!/usr/bin/env bash
# Typing into a numeric flat edit on a real X server under a Russian keyboard layout: the keys
# б and ю type the decimal separator, and Cyrillic letters reach OnKeyPress as themselves.
# Usage: controls_edit_e2e.sh <the controls_edit_x11 program>
set -euo pipefail
prog=$1
work=$(mktemp -d /tmp/vorandel-controls-e2e.XXXXXX)
pids=()
xvfb=""

cleanup() {
    local p
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

fail() {
    echo "FAIL: $*" >&2
    [ -f "$work/out.txt" ] && sed 's/^/  program: /' "$work/out.txt" >&2
    exit 1
}

# A private Xvfb on the first free display from 80 up.
for n in $(seq 80 160); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    xvfb=$!
    for _ in $(seq 1 100); do
        kill -0 "$xvfb" 2>/dev/null || break
        if xdpyinfo -display ":$n" >/dev/null 2>&1; then export DISPLAY=":$n"; break 2; fi
        sleep 0.05
    done
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    xvfb=""
done
[ -n "$xvfb" ] || fail "no free display for Xvfb"

if command -v openbox >/dev/null; then
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 1 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
        sleep 0.05
    done
fi

# English first, Russian second; the edit's format comes from a "," locale.
setxkbmap -display "$DISPLAY" us,ru
LC_ALL=ru_RU.UTF-8 "$prog" >"$work/out.txt" 2>"$work/err.txt" &
app=$!
pids+=($app)

win=""
for _ in $(seq 1 100); do
    win=$(xdotool search --onlyvisible --name '^EditProbe$' 2>/dev/null | head -1 || true)
    [ -n "$win" ] && break
    sleep 0.05
done
[ -n "$win" ] || fail "no window"
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
sleep 0.2

# Switch to the Russian group, then type б (the comma key of the Russian layout) and 5; ю is
# refused as a second separator and the letters by the filter; after two Backspaces ю types
# the separator again.
xdotool key --clearmodifiers 1
setxkbmap -display "$DISPLAY" -layout ru,us
sleep 0.2
xdotool key --clearmodifiers Cyrillic_be 5 Cyrillic_yu Cyrillic_ef Cyrillic_YA BackSpace BackSpace \
    Cyrillic_yu 7
setxkbmap -display "$DISPLAY" -layout us,ru
sleep 0.2
xdotool key --clearmodifiers Escape

for _ in $(seq 1 100); do
    grep -q '^text ' "$work/out.txt" && break
    sleep 0.05
done
wait "$app" 2>/dev/null || true

out=$(cat "$work/out.txt")
grep -q '^separator U+002C$' <<<"$out" || fail "the program did not take the \",\" locale"
keys=$(grep '^key ' "$work/out.txt" | cut -d' ' -f2 | tr '\n' ' ')
want="U+0031 U+0431 U+0035 U+044E U+0444 U+042F U+0008 U+0008 U+044E U+0037 U+001B "
[ "$keys" = "$want" ] || fail "OnKeyPress got '$keys', wanted '$want'"
text=$(grep '^text ' "$work/out.txt" | cut -d' ' -f2-)
[ "$text" = "1,7" ] || fail "text '$text', wanted '1,7'"
echo "ok: keys $keys text $text"
