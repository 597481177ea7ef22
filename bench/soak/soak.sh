#!/usr/bin/env bash
# Soak run of the real panel on Xvfb with openbox: a self-trading engine (SoakEngine.cpp) opens
# and closes positions and orders every few ticks while "Save screen" is on, so the panel
# re-reads its lists and takes a capture at every position change, into a temporary folder.
# Samples resident memory, open file descriptors and threads every 10 s and fails when any of
# them grows after the first minute, when an error box appears, or when the panel ends.
# Usage: bench/soak/soak.sh <build dir> [minutes, default 10]
#   (build first: cmake --build build --target vorandel soak_engine)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "$1")
minutes=${2:-10}
[ -f "$build/soak/libVorandel.so" ] || { echo "build soak_engine first" >&2; exit 2; }

E2E_TIME_LIMIT=$((minutes * 60 + 120))
E2E_SCREEN=${E2E_SCREEN:-1280x1024x24}
source "$here/../../tests/e2e/lib.sh"
e2e_setup "$build"
cp "$build/soak/libVorandel.so" "$E2E_DIR/"
printf '[Screens]\r\nSaveScreen=1\r\n' >"$E2E_DIR/Vorandel.ini"

e2e_start_panel
pid=$E2E_LAST
e2e_wait_window "$pid" >/dev/null || e2e_fail "no panel window"

# Memory in kB, descriptors, threads, visible windows of the panel (more than one is a box),
# captures written so far.
sample() {
    local rss fds threads windows shots
    rss=$(awk '/^VmRSS:/{print $2}' "/proc/$pid/status")
    threads=$(awk '/^Threads:/{print $2}' "/proc/$pid/status")
    fds=$(find "/proc/$pid/fd" -mindepth 1 -maxdepth 1 | wc -l)
    windows=$( (xdotool search --all --onlyvisible --pid "$pid" 2>/dev/null || true) | wc -l)
    # Screens appears with the first capture.
    shots=$( (find "$E2E_DIR/Screens" -name '*.png' 2>/dev/null || true) | wc -l)
    echo "$rss $fds $threads $windows $shots"
}

# lasting <growth now> <growth at the sample before> <name of the largest lasting growth>
lasting() {
    local g=$(($1 < $2 ? $1 : $2))
    if ((g > ${!3})); then printf -v "$3" '%d' "$g"; fi
}

echo "  time   rss_kB  fds threads windows captures"
prev=()
base=""
worst_rss=0 growth_fds=0 growth_threads=0 boxes=0
for ((t = 0; t <= minutes * 60; t += 10)); do
    kill -0 "$pid" 2>/dev/null || e2e_fail "the panel ended after $t s"
    read -r rss fds threads windows shots < <(sample)
    printf '%6ds %8d %4d %7d %7d %8d\n' "$t" "$rss" "$fds" "$threads" "$windows" "$shots"
    [ "$windows" -le 1 ] || boxes=$((boxes + 1))
    if [ "$t" -eq 60 ]; then base="$rss $fds $threads"; fi
    if [ -n "$base" ]; then
        # Growth counts when it lasts into the next sample: a sample taken while a capture is
        # being compressed sees its worker threads, which end with it.
        read -r brss bfds bthreads <<<"$base"
        lasting "$((rss - brss))" "${prev[0]:-0}" worst_rss
        lasting "$((fds - bfds))" "${prev[1]:-0}" growth_fds
        lasting "$((threads - bthreads))" "${prev[2]:-0}" growth_threads
        prev=("$((rss - brss))" "$((fds - bfds))" "$((threads - bthreads))")
    fi
    if [ "$t" -lt $((minutes * 60)) ]; then sleep 10; fi
done

echo "after the first minute, lasting growth: rss +${worst_rss} kB at most, fds +$growth_fds, threads +$growth_threads;" \
     "error boxes seen in $boxes samples"
[ -s "$E2E_DIR/panel.log" ] && { echo "the panel wrote:"; sed 's/^/  /' "$E2E_DIR/panel.log"; }
# A page or two of allocator slack is not growth; a leak per capture would be megabytes.
[ "$worst_rss" -le 1024 ] && [ "$growth_fds" -eq 0 ] && [ "$growth_threads" -eq 0 ] &&
    [ "$boxes" -eq 0 ] && [ ! -s "$E2E_DIR/panel.log" ] || e2e_fail "not flat"
echo "flat"
