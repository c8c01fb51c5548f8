#!/bin/sh
# Runs a command in a network namespace of its own, so that end-to-end runs side by side (two checkouts, a
# developer's run beside CI, two test files at once) each have their own 127.0.0.1:443 and :80. Needs root.
#
# Besides 127.0.0.1 the loopback carries a second IPv4 address: glib's resolver asks with AI_ADDRCONFIG, and
# glibc then returns IPv4 entries of the hosts file only when some IPv4 address other than 127.0.0.1 exists.
# Nothing leaves the namespace.
#
# The X servers' socket folder is private as well. Xvfb -displayfd takes the first display number whose
# socket it can bind, and the abstract sockets belong to the network namespace, so runs side by side all
# get :0; the web view's sandboxed processes, which have no network, reach the server through the file
# /tmp/.X11-unix/X0, which would be the last server's to start, or gone with the first to stop.
set -eu
if [ "${KESTROVA_OWN_NETWORK:-}" != "$$" ]; then
    exec unshare --net --mount --propagation private sh -c 'KESTROVA_OWN_NETWORK=$$ exec "$0" "$@"' "$0" "$@"
fi
unset KESTROVA_OWN_NETWORK
ip link set lo up
ip addr add 127.0.0.2/32 dev lo
mkdir -p /tmp/.X11-unix
mount -n -t tmpfs -o mode=1777,size=1m tmpfs /tmp/.X11-unix
exec "$@"
