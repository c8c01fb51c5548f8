#!/usr/bin/env bash
# Builds Kestrova and runs it. Without a display it runs under a virtual X server, waits until the window
# has settled, writes build/dev/screenshot.png, closes the window like a user and reports the exit status.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-deps.sh run
cmake --preset dev -DKESTROVA_TESTS=OFF >/dev/null
cmake --build --preset dev --target kestrova -j2
program=build/dev/kestrova

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec "$program"
fi

tmp=$(mktemp -d)
cleanup() { kill "${wm_pid:-}" "${x_pid:-}" 2>/dev/null || true; rm -rf "$tmp"; }
trap cleanup EXIT

exec 3<> "$tmp/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
x_pid=$!
for _ in $(seq 50); do [ -s "$tmp/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$tmp/display")"
openbox >"$tmp/openbox.log" 2>&1 &
wm_pid=$!

"$program" &
app_pid=$!
echo "Kestrova runs on virtual display $DISPLAY (pid $app_pid)"
for _ in $(seq 100); do wmctrl -l 2>/dev/null | grep -q 'Kestrova$' && break; sleep 0.1; done

# Settled: two screenshots a second apart are the same, or 20 s have passed.
shot="$root/build/dev/screenshot.png"
previous=""
for _ in $(seq 20); do
    sleep 1
    import -window root "$tmp/now.png"
    current=$(convert "$tmp/now.png" rgb:- | md5sum)
    [ "$current" = "$previous" ] && break
    previous=$current
done
cp "$tmp/now.png" "$shot"
echo "Screenshot: $shot"

wmctrl -c Kestrova
status=0
wait "$app_pid" || status=$?
echo "Kestrova exited with status $status"
exit "$status"
