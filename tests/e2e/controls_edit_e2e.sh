#!/usr/bin/env bash
# Typing into a numeric flat edit on a real X server under a Russian keyboard layout: the keys
# б and ю type the decimal separator, and Cyrillic letters reach OnKeyPress as themselves.
# Usage: controls_edit_e2e.sh <the controls_edit_x11 program>
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
prog=$1

# Displays from 80 upward, apart from the panel's tests.
E2E_FIRST_DISPLAY=${E2E_FIRST_DISPLAY:-80}
E2E_SCREEN=${E2E_SCREEN:-1024x768x24}

fail() {
    [ -f "$E2E_DIR/out.txt" ] && sed 's/^/  program: /' "$E2E_DIR/out.txt" >&2
    [ -s "$E2E_DIR/err.txt" ] && sed 's/^/  stderr: /' "$E2E_DIR/err.txt" >&2
    e2e_fail "$@"
}

e2e_setup_x
work=$E2E_DIR

# English first, Russian second; the edit's format comes from a "," locale.
setxkbmap -display "$DISPLAY" us,ru
LC_ALL=ru_RU.UTF-8 "$prog" >"$work/out.txt" 2>"$work/err.txt" &
app=$!
E2E_PIDS+=("$app")

# What the program has printed: each key as it reaches OnKeyPress.
printed() { grep -qx "$1" "$work/out.txt"; }

win=""
e2e_wait_for 'win=$(xdotool search --onlyvisible --name "^EditProbe\$" 2>/dev/null | head -1 || true); [ -n "$win" ]' ||
    fail "no window"
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
e2e_wait_for 'printed active' || fail "the form was not activated"

# Switch to the Russian group, then type б (the comma key of the Russian layout) and 5; ю is
# refused as a second separator and the letters by the filter; after two Backspaces ю types
# the separator again. The program looks each key up in the layout of the moment it reads the
# key, so the layout changes only once it has printed the last key typed under the one before.
xdotool key --clearmodifiers 1
e2e_wait_for 'printed "key U+0031"' || fail "the key 1 did not arrive"
setxkbmap -display "$DISPLAY" -layout ru,us
xdotool key --clearmodifiers Cyrillic_be 5 Cyrillic_yu Cyrillic_ef Cyrillic_YA BackSpace BackSpace \
    Cyrillic_yu 7
e2e_wait_for 'printed "key U+0037"' || fail "the keys typed under the Russian layout did not arrive"
setxkbmap -display "$DISPLAY" -layout us,ru
xdotool key --clearmodifiers Escape

e2e_wait_for 'grep -q "^text " "$work/out.txt"' || fail "Escape did not end the typing"
# Escape ends the program; one that does not end is killed on exit.
e2e_wait_exit "$app" || true

out=$(cat "$work/out.txt")
grep -q '^separator U+002C$' <<<"$out" || fail "the program did not take the \",\" locale"
keys=$(grep '^key ' "$work/out.txt" | cut -d' ' -f2 | tr '\n' ' ')
want="U+0031 U+0431 U+0035 U+044E U+0444 U+042F U+0008 U+0008 U+044E U+0037 U+001B "
[ "$keys" = "$want" ] || fail "OnKeyPress got '$keys', wanted '$want'"
text=$(grep '^text ' "$work/out.txt" | cut -d' ' -f2-)
[ "$text" = "1,7" ] || fail "text '$text', wanted '1,7'"
echo "ok: keys $keys text $text"
