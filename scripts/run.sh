#!/usr/bin/env bash
# Builds Kestrova in build/run (preset "run", apart from the test builds) and runs it. Without a display it runs
# under a virtual X server, waits for the window (at most 30 s) until it has settled, writes
# build/run/screenshot.png, closes the window like a user and reports the exit status.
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

# Settled: two screenshots a second apart are the same, once the start page's 10 s have passed (it shows the
# game, or its offline notice, by then; a game request that hangs leaves it white until then), or 25 s have
# passed.
shot="$root/build/run/screenshot.png"
previous=""
settled_after=$((SECONDS + 11))
for _ in $(seq 25); do
    sleep 1
    import -window root "$tmp/now.png"
    current=$(convert "$tmp/now.png" rgb:- | md5sum)
    [ "$current" = "$previous" ] && [ "$SECONDS" -ge "$settled_after" ] && break
    previous=$current
done
cp "$tmp/now.png" "$shot"
echo "Screenshot: $shot"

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
