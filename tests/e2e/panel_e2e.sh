#!/usr/bin/env bash
# End-to-end checks of the panel's window and start-up on a real X server (Xvfb + openbox).
# Usage: panel_e2e.sh <build dir> <case>
source "$(dirname "$0")/lib.sh"
build=$1
case_name=$2

panel_windows() { # the 132 x 334 windows of class "vorandel" on the display
    local w n=0
    for w in $(xdotool search --onlyvisible --classname '^vorandel$' 2>/dev/null || true); do
        read -r _ _ ww hh <<<"$(e2e_geometry "$w")"
        [ "$ww" = 132 ] && [ "$hh" = 334 ] && n=$((n + 1))
    done
    echo "$n"
}

# Every visible window of class "vorandel": id, pid and geometry, for a failure's message.
panel_list() {
    local w
    for w in $(xdotool search --onlyvisible --classname '^vorandel$' 2>/dev/null || true); do
        echo "[$w pid $(xdotool getwindowpid "$w" 2>/dev/null || echo ?) $(e2e_geometry "$w" || true)]"
    done | tr '\n' ' '
}

# Whether exactly one panel shows, once the windows of a copy that ended are gone: the server
# removes them in its own time, and a search that meets one going may miss the others.
one_panel() { e2e_wait_for '[ "$(panel_windows)" = 1 ]'; }

# The message box of a second copy: a window of its own titled "Vorandel"; Return closes it.
answer_box() {
    local pid=$1 box
    box=$(e2e_wait_window "$pid") || e2e_fail "no message box from the second copy"
    read -r _ _ bw bh <<<"$(e2e_geometry "$box")"
    [ "$bw $bh" != "132 334" ] || e2e_fail "the second copy showed a panel"
    [ "$(xdotool search --all --pid "$pid" --name '.' 2>/dev/null | wc -l)" -eq 1 ] ||
        e2e_fail "the second copy has more than its box"
    xdotool windowactivate --sync "$box" 2>/dev/null || true
    xdotool key --clearmodifiers Return
}

case "$case_name" in
window)
    e2e_setup "$build"
    e2e_start_panel
    pid=$E2E_LAST
    w=$(e2e_wait_window "$pid") || e2e_fail "no window"
    e2e_wait_geometry "$w" "10 95 132 334" ||
        e2e_fail "geometry $(e2e_geometry "$w"), wanted 10 95 132 334"
    # The icons follow the first frame, which they would only delay.
    e2e_wait_first_frame "$w" || e2e_fail "no first frame"
    props=$(xprop -id "$w")
    grep -q '^WM_CLASS(STRING) = "vorandel", "Vorandel"$' <<<"$props" || e2e_fail "WM_CLASS: $props"
    grep -q '^_NET_WM_NAME(UTF8_STRING) = "Vorandel"$' <<<"$props" || e2e_fail "no _NET_WM_NAME"
    grep -q '^WM_NAME(.*) = "Vorandel"$' <<<"$props" || e2e_fail "no WM_NAME"
    grep -q '^_NET_WM_STATE(ATOM) = .*_NET_WM_STATE_ABOVE' <<<"$props" || e2e_fail "not above others"
    grep -q 'user specified location: 10, 95' <<<"$props" || e2e_fail "no user position hint"
    # The icon that task bars and switchers show, at the small and the large sizes.
    for size in 16 32 48 64 128; do
        grep -q "Icon ($size x $size):" <<<"$props" || e2e_fail "no $size px icon: $(grep -A1 _NET_WM_ICON <<<"$props")"
    done
    # Undecorated: the window manager put no frame around it.
    grep -q '^_NET_FRAME_EXTENTS(CARDINAL) = 0, 0, 0, 0$' <<<"$props" || e2e_fail "decorated: $props"
    # The first frame is on the screen: the face colour in the right margin, where no control
    # lies, and dark text at "Lot".
    img="$E2E_DIR/shot.png"
    import -window root "$img"
    face=$(convert "$img" -format '%[hex:p{139,195}]' info:)
    [ "${face:0:6}" = "F0F0F0" ] || e2e_fail "background $face, wanted F0F0F0"
    dark=$(convert "$img" -crop 20x15+18+107 +repage -threshold 50% -format '%[fx:int(w*h*(1-mean))]' info:)
    [ "$dark" -gt 5 ] || e2e_fail "no caption drawn at the Lot label ($dark dark pixels)"
    ;;
second_start)
    e2e_setup "$build"
    e2e_start_panel
    first=$E2E_LAST
    w=$(e2e_wait_window "$first") || e2e_fail "no window"
    before="10 95 132 334"
    e2e_wait_geometry "$w" "$before" || e2e_fail "geometry $(e2e_geometry "$w"), wanted $before"
    e2e_start_panel
    second=$E2E_LAST
    answer_box "$second"
    e2e_wait_exit "$second" || e2e_fail "the second copy did not end"
    [ "$E2E_RC" = 0 ] || e2e_fail "the second copy ended with $E2E_RC"
    kill -0 "$first" 2>/dev/null || e2e_fail "the first copy ended"
    [ "$(e2e_geometry "$w")" = "$before" ] || e2e_fail "the first copy's window changed"
    one_panel || e2e_fail "not exactly one panel: $(panel_list)"
    ;;
kill9_restart)
    e2e_setup "$build"
    e2e_start_panel
    first=$E2E_LAST
    e2e_wait_window "$first" >/dev/null || e2e_fail "no window"
    kill -9 "$first"
    wait "$first" 2>/dev/null || true
    e2e_start_panel
    e2e_wait_window "$E2E_LAST" >/dev/null || e2e_fail "no panel after the first copy was killed"
    one_panel || e2e_fail "not exactly one panel: $(panel_list)"
    ;;
close_request)
    e2e_setup "$build"
    e2e_start_panel
    pid=$E2E_LAST
    w=$(e2e_wait_window "$pid") || e2e_fail "no window"
    # The window manager's close: _NET_CLOSE_WINDOW, which openbox turns into WM_DELETE_WINDOW.
    wmctrl -i -c "$w"
    e2e_wait_exit "$pid" || e2e_fail "a close request did not end the program"
    [ "$E2E_RC" = 0 ] || e2e_fail "exit code $E2E_RC after a close request"
    ;;
simultaneous)
    e2e_setup "$build"
    for round in 1 2 3; do
        e2e_start_panel
        a=$E2E_LAST
        e2e_start_panel
        b=$E2E_LAST
        # One of them shows the panel, the other the box.
        wa=$(e2e_wait_window "$a") && e2e_wait_window "$b" >/dev/null ||
            e2e_fail "round $round: both copies should show a window"
        one_panel || e2e_fail "round $round: not exactly one panel: $(panel_list)"
        read -r _ _ aw _ <<<"$(e2e_geometry "$wa")"
        if [ "$aw" = 132 ]; then panel=$a box=$b; else panel=$b box=$a; fi
        answer_box "$box"
        e2e_wait_exit "$box" || e2e_fail "round $round: the copy with the box did not end"
        [ "$E2E_RC" = 0 ] || e2e_fail "round $round: the copy with the box ended with $E2E_RC"
        wmctrl -i -c "$(e2e_wait_window "$panel")"
        e2e_wait_exit "$panel" || e2e_fail "round $round: the panel did not close"
        [ "$E2E_RC" = 0 ] || e2e_fail "round $round: the panel ended with $E2E_RC"
    done
    ;;
drag)
    e2e_setup "$build"
    e2e_start_panel
    w=$(e2e_wait_window "$E2E_LAST") || e2e_fail "no window"
    e2e_wait_geometry "$w" "10 95 132 334" || e2e_fail "not at the first-start place: $(e2e_geometry "$w")"
    # A click on the background (the right margin) is not a drag: the window stays put and
    # does not follow the pointer afterwards. The pauses give a fault time to show, as no event
    # marks that nothing moved.
    xdotool mousemove 139 195 click 1 sleep 0.3 mousemove 400 400 sleep 0.3 mousemove 500 500 sleep 0.3
    geo=$(e2e_geometry "$w")
    [ "$geo" = "10 95 132 334" ] || e2e_fail "a click moved the window to $geo"
    # A drag moves it by the pointer's travel, and it stays there after the release.
    xdotool mousemove 139 195 mousedown 1 sleep 0.2 mousemove 200 250 sleep 0.1 \
        mousemove 339 295 sleep 0.2 mouseup 1 sleep 0.3 mousemove 600 600
    e2e_wait_geometry "$w" "210 195 132 334" ||
        e2e_fail "dragged to $(e2e_geometry "$w"), wanted 210 195 132 334"
    # The same when the release comes before the window manager acts on the move the press
    # asked for, as on a busy machine: the window manager would wait for a release it never
    # sees, and the window would follow the pointer until the next click.
    late="$build/e2e_release_before_wm"
    xdotool mousemove 214 345
    "$late" $((E2E_WAIT * 1000)) || e2e_fail "the press asked for no move"
    xdotool mousemove 400 400 sleep 0.3 mousemove 500 500 sleep 0.3
    geo=$(e2e_geometry "$w")
    [ "$geo" = "210 195 132 334" ] || e2e_fail "a click the window manager heard of late moved the window to $geo"
    # A drag heard of late ends done or undone, as far as the window manager had got with it,
    # but the window no longer follows the pointer.
    xdotool mousemove 214 345
    "$late" $((E2E_WAIT * 1000)) 100 50 || e2e_fail "the press asked for no move"
    xdotool mousemove 600 600 sleep 0.3
    geo=$(e2e_geometry "$w")
    xdotool mousemove 700 700 sleep 0.3
    [ "$(e2e_geometry "$w")" = "$geo" ] && [[ "$geo" == "210 195 "* || "$geo" == "310 245 "* ]] ||
        e2e_fail "after a drag the window manager heard of late, the window went to $geo, then $(e2e_geometry "$w")"
    ;;
switch_edge)
    # Two quick presses across the edge that "Save screen" (from row 309) and "Pause on new
    # bar" (to row 308) share: each switch is a window of its own, so each gets a click of its
    # own, and the second is no double click.
    e2e_setup "$build"
    e2e_start_panel
    pid=$E2E_LAST
    w=$(e2e_wait_window "$pid") || e2e_fail "no window"
    x=10 y=95
    e2e_wait_geometry "$w" "$x $y 132 334" || e2e_fail "not at the first-start place: $(e2e_geometry "$w")"
    xdotool mousemove $((x + 12)) $((y + 309)) click 1 mousemove $((x + 12)) $((y + 308)) click 1
    # The check marks in both boxes: the cross passes through (8, 8) of each.
    marks() {
        local row mark
        import -window root "$E2E_DIR/shot.png"
        marks=""
        for row in 301 317; do
            mark=$(convert "$E2E_DIR/shot.png" -format '%[hex:p{'$((x + 14))','$((y + row))'}]' info:)
            marks="$marks row $row: ${mark:0:6}"
        done
        [ "$marks" = " row 301: 505050 row 317: 505050" ]
    }
    e2e_wait_for marks || e2e_fail "not a mark in each box:$marks"
    e2e_wait_for 'grep -q "pause on new bar: on" "$E2E_DIR/panel.log"' || e2e_fail "the engine was not paused"
    # Exit writes both switches.
    xdotool mousemove $((x + 118)) $((y + 13)) click 1
    e2e_wait_exit "$pid" || e2e_fail "Exit did not end the program"
    ini=$(tr -d '\r' <"$E2E_DIR/Vorandel.ini")
    grep -qx 'SaveScreen=1' <<<"$ini" || e2e_fail "Save screen not saved as ticked: $ini"
    grep -qx 'PauseOnNewBar=1' <<<"$ini" || e2e_fail "Pause on new bar not saved as ticked: $ini"
    ;;
capture_error_box)
    # Captures fail ("Screens" is a plain file, which stops root too). A scripted engine opens
    # a position, and a second one while the first opening's error box is up: the panel must
    # still follow it under the box, with the second box on top.
    e2e_setup "$build"
    printf '[Screens]\r\nSaveScreen=1\r\n' >"$E2E_DIR/Vorandel.ini"
    echo "not a folder" >"$E2E_DIR/Screens"
    state() { echo '{"type":"state","shared":true,"digits":5,"max_positions":20,"max_orders":20,"positions":['"$1"'],"orders":[]}'; }
    # The engine does what it reads from a pipe, one command a line, and logs "done <n>".
    mkfifo "$E2E_DIR/engine.in"
    "$build/bridge_fake_engine" "$E2E_DIR/engine.sock" "$E2E_DIR/engine.log" \
        '{"type":"hello","protocol":1,"role":"engine","name":"scripted"}' "$(state '')" \
        <"$E2E_DIR/engine.in" &
    E2E_PIDS+=($!)
    exec 3>"$E2E_DIR/engine.in"
    told=0
    tell() {
        echo "$1" >&3
        told=$((told + 1))
        e2e_wait_for 'grep -qx "done $told" "$E2E_DIR/engine.log"' || e2e_fail "the engine did not do: $1"
    }
    e2e_wait_for 'grep -qx listening "$E2E_DIR/engine.log"' || e2e_fail "the scripted engine did not start"
    export VORANDEL_ENGINE=bridge VORANDEL_ENGINE_SOCKET="$E2E_DIR/engine.sock"
    e2e_start_panel
    pid=$E2E_LAST
    w=$(e2e_wait_window "$pid") || e2e_fail "no window"
    x=10 y=95
    e2e_wait_geometry "$w" "$x $y 132 334" || e2e_fail "not at the first-start place: $(e2e_geometry "$w")"
    e2e_wait_for 'grep -q "connected to the engine" "$E2E_DIR/panel.log"' || e2e_fail "the panel did not connect"
    boxes() { xdotool search --onlyvisible --pid "$pid" --name '^Vorandel$' 2>/dev/null | grep -vx "$w" || true; }
    # The ticket field's pixels that are not white, its picture in $1_ticket.png.
    ticket_field() {
        import -window root "$E2E_DIR/$1.png"
        convert "$E2E_DIR/$1.png" -crop "52x17+$((x + 40))+$((y + 121))" +repage "$E2E_DIR/$1_ticket.png"
        convert "$E2E_DIR/$1_ticket.png" -fill black +opaque white -format '%[fx:int(w*h*(1-mean)+0.5)]' info:
    }
    tell "send $(state 1)"
    e2e_wait_for '[ "$(boxes | wc -l)" = 1 ]' || e2e_fail "no error box for the first opening"
    e2e_wait_for '[ "$(ticket_field first_box)" -gt 5 ]' || e2e_fail "no ticket shown under the first box"
    tell "send $(state 1,2)"
    e2e_wait_for '[ "$(boxes | wc -l)" = 2 ]' ||
        e2e_fail "no error box for the second opening while the first box is up"
    followed() {
        local diff
        [ "$(ticket_field second_box)" -gt 5 ] || return 1
        diff=$(compare -metric AE "$E2E_DIR/first_box_ticket.png" "$E2E_DIR/second_box_ticket.png" null: 2>&1 || true)
        [ "${diff%% *}" -gt 0 ] 2>/dev/null
    }
    e2e_wait_for followed || e2e_fail "the ticket field did not follow the engine under the box"
    # Answered from the top, the panel takes its input again: Exit ends it.
    left=2
    for box in $(boxes | tac); do
        xdotool windowactivate --sync "$box" 2>/dev/null || true
        xdotool key --clearmodifiers Return
        left=$((left - 1))
        e2e_wait_for '[ "$(boxes | wc -l)" = "$left" ]' || e2e_fail "a box is still up"
    done
    xdotool mousemove $((x + 118)) $((y + 13)) click 1
    e2e_wait_exit "$pid" || e2e_fail "Exit did not end the program after the boxes"
    [ "$E2E_RC" = 0 ] || e2e_fail "exit code $E2E_RC"
    ;;
box_owner)
    # A box belongs to the panel: it is transient for it and in its window group, and the panel
    # is never active under it. Neither a click on the panel nor the focus given to the panel
    # behind the window manager's back leaves the panel active; what is typed reaches the box.
    e2e_setup "$build"
    printf '[Screens]\r\nSaveScreen=1\r\n' >"$E2E_DIR/Vorandel.ini"
    echo "not a folder" >"$E2E_DIR/Screens" # the capture fails: its error box comes up
    e2e_start_panel
    pid=$E2E_LAST
    w=$(e2e_wait_window "$pid") || e2e_fail "no window"
    read -r x y _ <<<"$(e2e_geometry "$w")"
    xdotool mousemove $((x + 36)) $((y + 160)) click 1
    for _ in $(seq 1 200); do
        box=$(xdotool search --onlyvisible --pid "$pid" --name '^Vorandel$' 2>/dev/null | grep -vx "$w" | head -1 || true)
        [ -n "$box" ] && break
        sleep 0.05
    done
    [ -n "$box" ] || e2e_fail "no error box after Buy"
    panel_id=$(printf '0x%x' "$w")
    transient=$(xprop -id "$box" WM_TRANSIENT_FOR)
    [ "$transient" = "WM_TRANSIENT_FOR(WINDOW): window id # $panel_id" ] ||
        e2e_fail "the box is not transient for the panel ($panel_id): $transient"
    for win in "$box" "$w"; do
        xprop -id "$win" WM_HINTS | grep -q "window id # of group leader: $panel_id$" ||
            e2e_fail "window $win is not in the panel's group: $(xprop -id "$win" WM_HINTS)"
    done
    focus_on_box() {
        for _ in $(seq 1 100); do
            [ "$(xdotool getwindowfocus 2>/dev/null)" = "$box" ] && return 0
            sleep 0.05
        done
        return 1
    }
    focus_on_box || e2e_fail "the box did not take the focus"
    # A click on the panel's stop-loss field. Openbox handles its requests in order, so the
    # click is handled once the panel shows the sticky state asked for after it.
    xdotool mousemove $((x + 60)) $((y + 190)) click 1
    wmctrl -i -r "$w" -b add,sticky
    for _ in $(seq 1 100); do
        xprop -id "$w" _NET_WM_STATE | grep -q _NET_WM_STATE_STICKY && break
        sleep 0.05
    done
    focus_on_box || e2e_fail "a click on the panel took the focus from the box"
    xdotool windowfocus "$w"
    focus_on_box || e2e_fail "the panel kept the focus under the box"
    # The panel never became active: no control shows the blue focus frame.
    import -window root "$E2E_DIR/shot.png"
    blue=$(convert "$E2E_DIR/shot.png" -crop "132x334+$x+$y" +repage -fill black +opaque '#0078D7' \
        -fill white -opaque '#0078D7' -format '%[fx:int(w*h*mean+0.5)]' info:)
    [ "$blue" = 0 ] || e2e_fail "the panel shows a focus frame under the box ($blue pixels)"
    xdotool key Return
    for _ in $(seq 1 100); do
        xdotool search --onlyvisible --pid "$pid" --name '^Vorandel$' 2>/dev/null | grep -qx "$box" || break
        sleep 0.05
    done
    ! xdotool search --onlyvisible --pid "$pid" --name '^Vorandel$' 2>/dev/null | grep -qx "$box" ||
        e2e_fail "Return did not reach the box"
    ;;
capture_resized_screen)
    # The screen changes size while the panel runs (a laptop docked or undocked, a monitor
    # unplugged): every capture keeps the size the screen had at start. After a shrink, what
    # lies outside the smaller screen is the earlier picture; after a growth, the picture is the
    # screen's top-left part.
    E2E_SERVER=Xtigervnc
    e2e_setup "$build"
    printf '[Screens]\r\nSaveScreen=1\r\n' >"$E2E_DIR/Vorandel.ini"
    e2e_start_panel
    pid=$E2E_LAST
    w=$(e2e_wait_window "$pid") || e2e_fail "no window"
    read -r x y _ <<<"$(e2e_geometry "$w")"
    shots() { find "$E2E_DIR/Screens" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l; }
    # Buy (Sell for an even one: two quick clicks on one button make a double click) on a root
    # of colour $1; the $2nd picture, which the opening left, goes in $shot.
    capture() {
        local button=$((x + 36))
        [ $(($2 % 2)) = 1 ] || button=$((x + 96))
        xsetroot -solid "#$1"
        xdotool mousemove "$button" $((y + 160)) click 1
        for _ in $(seq 1 200); do
            [ "$(shots)" -ge "$2" ] && break
            sleep 0.05
        done
        [ "$(shots)" -ge "$2" ] || return 1
        # shellcheck disable=SC2012 # newest first; the panel names its pictures #<ticket>_Open.png
        shot="$E2E_DIR/Screens/$(ls -t "$E2E_DIR/Screens" | head -1)"
    }
    at() { convert "$1" -format "%[hex:p{$2,$3}]" info: | cut -c1-6; }
    # picture, its expected colours at (1000, 700) inside a 1024x768 screen and at (1200, 900)
    # outside it
    check() {
        local size
        size=$(identify -format '%wx%h' "$1")
        [ "$size" = 1280x1024 ] || e2e_fail "$2: a picture of $size, not of the screen at start"
        [ "$(at "$1" 1000 700)" = "$3" ] || e2e_fail "$2: $(at "$1" 1000 700) at 1000,700, not $3"
        [ "$(at "$1" 1200 900)" = "$4" ] || e2e_fail "$2: $(at "$1" 1200 900) at 1200,900, not $4"
    }
    capture 336699 1 || e2e_fail "no picture at the start size"
    check "$shot" "at start" 336699 336699
    xrandr -s 1024x768
    capture 993366 2 || e2e_fail "no picture after the screen shrank: $(tail -3 "$E2E_DIR/panel.log")"
    check "$shot" "smaller screen" 993366 336699
    xrandr --fb 1600x1200
    capture 669933 3 || e2e_fail "no picture after the screen grew: $(tail -3 "$E2E_DIR/panel.log")"
    check "$shot" "larger screen" 669933 669933
    ;;
no_display)
    E2E_DIR=$(mktemp -d /tmp/vorandel-e2e.XXXXXX)
    trap e2e_cleanup EXIT
    cp "$build/vorandel" "$build/libVorandel.so" "$E2E_DIR/"
    # Without DISPLAY a virtual display is the way out, but not on a Wayland desktop, where it
    # would hide the panel: there the panel needs XWayland. Each case: WAYLAND_DISPLAY, the
    # advice given, the advice not given.
    for row in ",xvfb-run,XWayland" "wayland-1,XWayland,xvfb-run"; do
        IFS=, read -r wayland advice wrong <<<"$row"
        rc=0
        out=$(cd "$E2E_DIR" && env -u DISPLAY -u WAYLAND_DISPLAY ${wayland:+WAYLAND_DISPLAY=$wayland} \
            XDG_RUNTIME_DIR="$E2E_DIR" ./vorandel 2>&1) || rc=$?
        [ "$rc" != 0 ] || e2e_fail "started without a display"
        grep -q "DISPLAY is not set" <<<"$out" && grep -q "$advice" <<<"$out" &&
            ! grep -q "$wrong" <<<"$out" || e2e_fail "unclear message (WAYLAND_DISPLAY=$wayland): $out"
    done
    # Without the engine beside it, the loader refuses to start the program.
    rm "$E2E_DIR/libVorandel.so"
    rc=0
    out=$(cd "$E2E_DIR" && DISPLAY=:0 XDG_RUNTIME_DIR="$E2E_DIR" ./vorandel 2>&1) || rc=$?
    [ "$rc" != 0 ] && grep -q "libVorandel.so" <<<"$out" || e2e_fail "started without the engine: $out"
    ;;
*)
    e2e_fail "unknown case $case_name"
    ;;
esac
echo "PASS: $case_name"
