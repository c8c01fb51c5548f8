#!/usr/bin/env bash
# Instructions per address of the URL parser, counted by callgrind over the parse loop of url_instructions
# (parse and build the serialisation of every line of the list). The list, addresses-1000.txt, holds 1,000
# addresses of the kinds the program judges, 128.8 bytes on average: 350 game pages, 100 payment pages with
# long fragments, 250 outside pages on 25 hosts (some http, upper case, :443, :8443 or an IDN host), 150
# action URLs and 150 custom-scheme URLs; six lines hold raw non-ASCII. Needs the release build:
#   cmake --preset release && cmake --build --preset release --target url_instructions
# Options after the list go to the driver: --nul for a NUL-separated list, --base URL for relative
# references (bench/make_mixed_addresses.py writes such a list).
# Usage: bench/url_instructions.sh [build folder] [address list] [driver options]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/release}
list=${2:-$here/addresses-1000.txt}
shift $(($# < 2 ? $# : 2))
driver=$build/bench/url_instructions
[ -x "$driver" ] || { echo "url_instructions.sh: no $driver; build the release preset first" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "url_instructions.sh: valgrind is not installed" >&2; exit 2; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out/callgrind.out" \
    "$driver" "$@" "$list" >"$out/driver.txt" 2>"$out/valgrind.txt" ||
    { cat "$out/driver.txt" "$out/valgrind.txt" >&2; exit 1; }
addresses=$(awk '$1 == "addresses" { print $2 }' "$out/driver.txt")
passes=$(awk '$1 == "passes" { print $2 }' "$out/driver.txt")
[ "$addresses" -gt 0 ] || { echo "url_instructions.sh: no addresses in $list" >&2; exit 2; }
instructions=$(awk '/^summary:/ { print $2 }' "$out/callgrind.out")
echo "addresses: $addresses"
echo "instructions in the parse loop: $instructions"
awk -v i="$instructions" -v n="$addresses" -v p="$passes" \
    'BEGIN { printf "instructions per address: %.0f\n", i / (n * p) }'
