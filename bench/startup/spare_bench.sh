#!/bin/sh
# Runs the spare web process benchmark (spare_bench.mjs) in a network namespace of its own (needs root).
set -eu
here=$(dirname "$0")
exec "$here/../../tests/e2e/harness/own-network.sh" node "$here/spare_bench.mjs" "$@"
