#!/bin/sh
# A frame every 100 ms of the first 3 s after exec, of a cold and of a warm start, the program beside a bare
# window (needs root), after `cmake --preset release && cmake --build --preset release` (at least the targets
# kestrova bare_window e2e_x_tool); the PNG files, contact sheets and listing.txt go into the folder --out:
#   bench/startup/frames.sh [--program [name=]path ...] [--only name,name] [--runs 1] [--every 100] [--for 3000] [--out build/frames]
set -eu
here=$(dirname "$0")
exec "$here/../../tests/e2e/harness/own-network.sh" node "$here/frames.mjs" "$@"
