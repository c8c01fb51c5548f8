#!/bin/sh
# Runs the start-up and memory benchmark in a network namespace of its own (needs root), after
# `cmake --preset release && cmake --build --preset release --target kestrova bare_window stage_trace e2e_x_tool`:
#   bench/startup/startup_bench.sh [--runs 7] [--program [name=]path ...] [--renderer default|software] ...
set -eu
here=$(dirname "$0")
exec "$here/../../tests/e2e/harness/own-network.sh" node "$here/startup_bench.mjs" "$@"
