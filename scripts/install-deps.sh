#!/usr/bin/env bash
# Installs the Debian packages that building (run) or building and testing (test) needs; as root, or via sudo.
set -euo pipefail

build=(cmake g++ ninja-build pkg-config brotli libbrotli-dev nlohmann-json3-dev libicu-dev
       libwebkitgtk-6.0-dev libgtk-4-dev)
show=(xvfb openbox wmctrl x11-utils imagemagick)
# The fuzz build: clang 16 with libc++ 16, whose <expected> URL Pattern needs, and its libFuzzer.
test=(libgtest-dev libbenchmark-dev valgrind chromium clang-16 libc++-16-dev libc++abi-16-dev libclang-rt-16-dev
      xdotool openssl ca-certificates curl libglib2.0-bin libx11-dev util-linux mount dbus-daemon
      sway wtype)
# The start-up benchmark's baselines beside Chromium: GNOME Web, whose web-app mode is the same engine's.
bench=(epiphany-browser)
# The packages: the Debian package's dependencies computed (dpkg-shlibdeps), the desktop file and the
# metainfo checked.
package=(dpkg-dev desktop-file-utils appstream)
# The Windows program, cross-built (the WebView2 SDK comes through the machine's dotnet), and its tests:
# the PE file read with pefile, the program run under wine; its installer made with NSIS.
windows=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 icoutils python3-pefile wine wine64 nsis)

case "${1:-test}" in
    run) wanted=("${build[@]}" "${show[@]}") ;;
    test) wanted=("${build[@]}" "${show[@]}" "${test[@]}" "${bench[@]}" "${package[@]}" "${windows[@]}") ;;
    *) echo "usage: $0 run|test" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
# Node may come with its own npm (a packaged build that conflicts with Debian's npm): look for the commands.
if [ "${1:-test}" = test ]; then
    command -v node >/dev/null || missing+=(nodejs)
fi

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
install() {
    echo "Installing: $*"
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}
if [ ${#missing[@]} -gt 0 ]; then
    "${sudo[@]}" apt-get update -qq
    install "${missing[@]}"
fi
if [ "${1:-test}" = test ] && ! command -v npm >/dev/null; then
    install npm
fi
