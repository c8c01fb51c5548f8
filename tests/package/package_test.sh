#!/usr/bin/env bash
# The Linux packages as a player's system sees them.
#
#   package_test.sh tree BUILD IDENTIFIER        cmake --install into a temporary prefix: the desktop file and
#                                                the metainfo validate, the icons are there at their sizes
#   package_test.sh deb BUILD PACKAGE X_TOOL     (root) the Debian package from cpack installs with apt-get,
#                                                the installed program starts and shows the game, and purging
#                                                the package leaves the file system as it was
#
# The package is installed in a mount namespace of its own where /usr, /etc and /var are overlays on a
# temporary folder: nothing of it reaches the machine, so runs side by side, and other tests running the
# build folder's program meanwhile, never see it, and a run that is cut short leaves nothing behind.
set -euo pipefail
mode=$1
build=$(cd "$2" && pwd)
repo=$(cd "$(dirname "$0")/../.." && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
dir=
trap '[ -z "$dir" ] || rm -rf "$dir"' EXIT

tree() {
    local id=$1
    dir=$(mktemp -d)
    cmake --install "$build" --prefix "$dir/usr" >/dev/null
    local share=$dir/usr/share desktop=$dir/usr/share/applications/$id.desktop
    [ -x "$dir/usr/bin/kestrova" ] || fail "no executable usr/bin/kestrova"

    local out
    out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
    [ -z "$out" ] || fail "desktop-file-validate has notes: $out"
    # The desktop finds the window's entry by the X11 class, the entry's icon by name; the program is a
    # game, and claims no file type or URL scheme.
    for line in "Name=Kestrova" "Exec=kestrova" "Icon=$id" "StartupWMClass=$id" "Categories=Game;BoardGame;"; do
        grep -qxF "$line" "$desktop" || fail "$desktop lacks the line $line"
    done
    ! grep -q '^MimeType' "$desktop" || fail "$desktop claims MIME types"
    # What a player reads in the menu's tooltip and the software centre: the game, in a player's words, not
    # how the program is made.
    local comment summary
    comment=$(sed -n 's/^Comment=//p' "$desktop")
    summary=$(sed -n 's:.*<summary>\(.*\)</summary>.*:\1:p' "$share/metainfo/$id.metainfo.xml")
    for text in "$comment" "$summary"; do
        grep -qi 'mahjong' <<<"$text" || fail "'$text' does not say what the player gets"
        ! grep -Eqi 'wrapper|native|web ?view|desktop' <<<"$text" || fail "'$text' is in a developer's words"
    done

    # The one note left: the content rating is the game maker's statement to make.
    out=$(appstreamcli validate-tree --pedantic --no-net "$dir" 2>&1) || fail "appstreamcli validate-tree: $out"
    local notes
    notes=$(grep -E '^ +[EWIP]: ' <<<"$out" | sed 's/^ *//')
    [ "$notes" = "I: $id:~: content-rating-missing" ] || fail "appstreamcli notes: $out"
    grep -qF "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$share/metainfo/$id.metainfo.xml" ||
        fail "the metainfo does not launch $id.desktop"

    local size found
    for size in 16 24 32 48 64 128 256 512; do
        found=$(identify -format '%wx%h' "$share/icons/hicolor/${size}x${size}/apps/$id.png") ||
            fail "no ${size}x${size} icon"
        [ "$found" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $found"
    done
    cmp -s "$share/icons/hicolor/scalable/apps/$id.svg" "$repo/icons/icon.svg" || fail "no scalable icon"
    echo "PASS: install tree"
}

# Every path under the three folders, without the package tools' own journals and caches.
paths() {
    find /usr /etc /var -xdev \( -path /var/log -o -path /var/cache -o -path /var/lib/apt/lists \) \
        -prune -o -print | sort
}

deb_inside() {
    # The folder is the outer run's, which removes it.
    local deb=$1 package=$2 x_tool=$3 work=$4 folder
    mount -t tmpfs tmpfs "$work/layers"
    # Docker-style systems mount these over /etc; the overlay would hide them.
    cp -L /etc/hosts /etc/resolv.conf "$work/layers/"
    for folder in usr etc var; do
        mkdir "$work/layers/$folder" "$work/layers/$folder.work"
        mount -t overlay overlay -o "lowerdir=/$folder,upperdir=$work/layers/$folder,workdir=$work/layers/$folder.work" "/$folder"
    done
    cp "$work/layers/hosts" "$work/layers/resolv.conf" /etc/

    ! dpkg-query -W "$package" >/dev/null 2>&1 || fail "$package is installed already"
    paths >"$work/before"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb" >"$work/apt.log" 2>&1 ||
        fail "apt-get install: $(cat "$work/apt.log")"
    [ "$(dpkg-query -W -f '${Status}' "$package")" = "install ok installed" ] || fail "$package is not installed"
    local depends
    depends=$(dpkg-query -W -f '${Depends}' "$package")
    [[ $depends == *libwebkitgtk-6.0-4* && $depends == *libgtk-4-1* ]] || fail "dependencies: $depends"

    # The installed program, started as the end-to-end tests start it, opens its window on the (fake) game.
    (cd "$repo" && tests/e2e/harness/own-network.sh env KESTROVA_BIN=/usr/bin/kestrova KESTROVA_E2E_X_TOOL="$x_tool" \
        node --test --test-name-pattern='^opens "Kestrova"' tests/e2e/window.test.mjs) ||
        fail "the installed program's start test"

    DEBIAN_FRONTEND=noninteractive apt-get purge -y -q "$package" >"$work/apt.log" 2>&1 ||
        fail "apt-get purge: $(cat "$work/apt.log")"
    paths >"$work/after"
    diff "$work/before" "$work/after" >&2 || fail "purging $package left the file system changed (above)"
    echo "PASS: the Debian package installs, starts and purges"
}

deb() {
    local package=$1 x_tool=$2
    [ "$(id -u)" -eq 0 ] || fail "the package test needs root"
    dir=$(mktemp -d)
    mkdir "$dir/layers"
    cpack -G DEB --config "$build/CPackConfig.cmake" -B "$dir/cpack" >"$dir/cpack.log" 2>&1 ||
        fail "cpack: $(cat "$dir/cpack.log")"
    local debs=("$dir"/cpack/"${package}"_*.deb)
    [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no ${package}_*.deb"
    unshare --mount --propagation private "$0" deb-inside "$build" "${debs[0]}" "$package" "$x_tool" "$dir"
}

case $mode in
    tree) tree "$3" ;;
    deb) deb "$3" "$4" ;;
    deb-inside) deb_inside "$3" "$4" "$5" "$6" ;;
    *) fail "usage: $0 tree|deb BUILD ..." ;;
esac
