#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test: unit, conformance, js and e2e
# (the e2e tests need root for their own mount namespace), then a bounded fuzzing run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-deps.sh test
npm ci --no-audit --no-fund --loglevel=error

cmake --preset dev
cmake --build --preset dev -j2
ctest --preset dev

cmake --preset fuzz
cmake --build --preset fuzz -j2
ctest --test-dir build/fuzz --output-on-failure --no-tests=error
