#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test: unit, conformance, js and e2e
# (the e2e tests need root for their own mount namespace), then a bounded fuzzing run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-deps.sh test
npm ci --no-audit --no-fund --loglevel=error

# The workflow presets (CMakePresets.json): configure, build (2 jobs) and test the dev build, then the same
# for the fuzz targets (a bounded run of each).
cmake --workflow --preset ci
cmake --workflow --preset fuzz
