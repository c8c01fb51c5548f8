#!/usr/bin/env bash
# Installs the Debian packages that building (run) or building and testing (test) needs; as root, or via sudo.
set -euo pipefail

build=(cmake g++ ninja-build pkg-config brotli libbrotli-dev nlohmann-json3-dev libicu-dev
       libwebkitgtk-6.0-dev libgtk-4-dev)
show=(xvfb openbox wmctrl x11-utils imagemagick)
test=(libgtest-dev libbenchmark-dev nodejs npm chromium clang-14 libclang-rt-14-dev
      xdotool openssl ca-certificates curl libglib2.0-bin libx11-dev util-linux)

case "${1:-test}" in
    run) wanted=("${build[@]}" "${show[@]}") ;;
    test) wanted=("${build[@]}" "${show[@]}" "${test[@]}") ;;
    *) echo "usage: $0 run|test" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
