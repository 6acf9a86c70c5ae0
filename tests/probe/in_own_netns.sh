#!/bin/sh
# Runs the given program in a network namespace of its own: nothing but lo (brought up), ping
# sockets allowed for this group there only, and 127.0.0.2 routed into a blackhole. Nothing in
# it can reach past this machine, and the machine's own settings stay as they are. Exits 77
# (skipped) with the reason when this machine cannot make such a namespace.
set -u
if [ "${TOLVANE_IN_OWN_NETNS:-}" != 1 ]; then
    if [ "$(id -u)" -eq 0 ]; then ns="--net"; else ns="--net --user --map-root-user"; fi
    if ! why=$(unshare $ns true 2>&1); then
        echo "skipped: this machine cannot make a network namespace (unshare $ns: $why)"
        exit 77
    fi
    if ! command -v ip >/dev/null 2>&1; then
        echo "skipped: the ip command (iproute2) is missing"
        exit 77
    fi
    TOLVANE_IN_OWN_NETNS=1 exec unshare $ns -- /bin/sh "$0" "$@"
fi
ip link set lo up || exit 1
echo "$(id -g) $(id -g)" > /proc/sys/net/ipv4/ping_group_range || exit 1
ip route add blackhole 127.0.0.2/32 table local || exit 1
exec "$@"
