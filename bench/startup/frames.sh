#!/bin/sh
# A frame every 100 ms of the first 3 s after exec, the program beside a bare window (needs root), after
# `cmake --preset release && cmake --build --preset release --target kestrova bare_window e2e_x_tool`:
#   bench/startup/frames.sh [--program [name=]path ...] [--runs 3] [--every 100] [--for 3000] [--out build/frames]
set -eu
here=$(dirname "$0")
exec "$here/../../tests/e2e/harness/own-network.sh" node "$here/frames.mjs" "$@"
