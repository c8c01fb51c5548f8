#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test: unit, conformance, js, e2e and
# package (the e2e and package tests need root for their own mount namespaces), then a bounded fuzzing run,
# then the Windows build, its installer and their tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-deps.sh test
npm ci --no-audit --no-fund --loglevel=error

# The workflow presets (CMakePresets.json): configure, build (2 jobs) and test the dev build, then the same
# under the sanitizers (unit, conformance and the hostile-page end-to-end files), then for the fuzz targets
# (a bounded run of each).
cmake --workflow --preset ci
cmake --workflow --preset asan
cmake --workflow --preset fuzz

# The Windows program: cross-built, its resources checked and its starts run under wine (preset windows).
if ! command -v dotnet >/dev/null || ! command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
    echo "Skipping the Windows build and its tests: this machine has no dotnet or no mingw-w64 (g++-mingw-w64-x86-64-posix)."
else
    cmake --workflow --preset windows
fi
