#!/usr/bin/env bash
# Builds Kestrova in build/run (preset "run", apart from the test builds) and runs it. Without a display it runs
# under a virtual X server, waits for the window (at most 30 s) until it shows the game or the offline notice,
# writes build/run/screenshot.png, closes the window like a user and reports the exit status.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-deps.sh run
cmake --preset run >/dev/null
cmake --build --preset run
program=build/run/kestrova

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec "$program"
fi

tmp=$(mktemp -d)
cleanup() {
    if [ -n "${app_pid:-}" ]; then kill "$app_pid" 2>/dev/null || true; fi
    kill "${wm_pid:-}" "${x_pid:-}" 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT

# What the program wrote to standard error: shown when something failed; after a good run it holds only the
# toolkit's and the engine's warnings (no session or accessibility bus under a virtual X server, say).
stderr_log="$root/build/run/stderr.log"
show_stderr() {
    if [ -s "$stderr_log" ]; then
        echo "Kestrova's standard error:" >&2
        sed 's/^/  /' "$stderr_log" >&2
    fi
}

exec 3<> "$tmp/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
x_pid=$!
for _ in $(seq 50); do [ -s "$tmp/display" ] && break; sleep 0.1; done
if ! [ -s "$tmp/display" ]; then
    echo "run.sh: the virtual X server did not start within 5 s:" >&2
    cat "$tmp/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$(head -n1 "$tmp/display")"
openbox >"$tmp/openbox.log" 2>&1 &
wm_pid=$!

"$program" 2>"$stderr_log" &
app_pid=$!
echo "Kestrova runs on virtual display $DISPLAY (pid $app_pid)"

# The window list is read whole: under pipefail, grep -q leaving early would fail the pipe.
window_shown() {
    local windows
    windows=$(wmctrl -l 2>/dev/null) || return 1
    grep -q 'Kestrova$' <<<"$windows"
}

# The window, for at most 30 s; a program that exits before it shows one has failed to start.
window_limit=30
for _ in $(seq $((window_limit * 10))); do
    window_shown && break
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
done
if ! window_shown; then
    if kill -0 "$app_pid" 2>/dev/null; then
        echo "run.sh: no Kestrova window appeared within $window_limit s; stopping the program." >&2
        status=1
    else
        status=0
        wait "$app_pid" || status=$?
        app_pid=
        echo "run.sh: Kestrova exited with status $status before showing a window." >&2
        [ "$status" -ne 0 ] || status=1
    fi
    show_stderr
    exit "$status"
fi

# Settled: the start page has shown what it moves on to. Its own signal, seen from outside in the window's
# client area: the offline notice (its dark panel and its Retry button, in the start page's colours), or the
# game: a page that is neither the start page's plain white nor the notice, unchanged a second later. A plain
# white page never counts, however long it stays; after 40 s run.sh says it did not settle.
shot="$root/build/run/screenshot.png"
client=$(wmctrl -l | awk '/Kestrova$/ { print $1; exit }')
# The share of the client area's pixels of one colour, 0 to 1.
share() {
    convert "$tmp/client.png" -alpha off -fill black +opaque "$1" -fill white -opaque "$1" -format '%[fx:mean]' info:
}
state=""
previous=""
settle_limit=40
for _ in $(seq "$settle_limit"); do
    sleep 1
    import -window "$client" "$tmp/client.png" 2>/dev/null || continue
    colours=$(convert "$tmp/client.png" -alpha off -format '%k' info:)
    current=$(convert "$tmp/client.png" -alpha off rgb:- | md5sum)
    if awk -v panel="$(share '#1a1a2e')" -v retry="$(share '#4a90d9')" 'BEGIN { exit !(panel > 0.5 && retry > 0.001) }'; then
        state="the offline notice"
    elif [ "$colours" -gt 1 ] && [ "$current" = "$previous" ]; then
        state="a page other than the start page"
    fi
    previous=$current
    [ -n "$state" ] && break
done
import -window root "$shot"
if [ -z "$state" ]; then
    echo "run.sh: the window showed neither the game nor the offline notice within $settle_limit s; the screenshot is $shot." >&2
    wmctrl -c Kestrova || true
    show_stderr
    exit 1
fi
echo "Screenshot: $shot (it shows $state)"

wmctrl -c Kestrova || true
# Closing the window ends the program; one that is still running 10 s later is reported and stopped.
for _ in $(seq 100); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$app_pid" 2>/dev/null; then
    echo "run.sh: Kestrova was still running 10 s after its window was closed; stopping it." >&2
    show_stderr
    exit 1
fi
status=0
wait "$app_pid" || status=$?
app_pid=
echo "Kestrova exited with status $status"
if [ "$status" -ne 0 ]; then
    show_stderr
elif [ -s "$stderr_log" ]; then
    echo "Its standard error (GTK's and WebKit's warnings) is in $stderr_log"
fi
exit "$status"
