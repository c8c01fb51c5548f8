#!/bin/sh
# Runs the start-up and memory benchmark in a network namespace of its own (needs root), after
# `cmake --preset release && cmake --build --preset release` (at least the targets kestrova bare_window gl_probe
# stage_trace e2e_x_tool). Each run is a cold and a warm start of every variant; another build is measured with
# --program path/to/kestrova:
#   bench/startup/startup_bench.sh [--runs 5] [--program [name=]path ...] [--only name,name] [--stages] ...
set -eu
here=$(dirname "$0")
exec "$here/../../tests/e2e/harness/own-network.sh" node "$here/startup_bench.mjs" "$@"
