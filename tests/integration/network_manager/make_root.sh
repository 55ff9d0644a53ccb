#!/usr/bin/env bash
# Builds (once) the private Debian 12 root in which NetworkManager, its strongSwan plug-in and the
# strongSwan responder run. Kept between runs: a root whose package list has not changed is reused.
set -euo pipefail
root=${1:?usage: make_root.sh <folder>}
mirror=$("$(dirname "$0")/debian_mirror.sh")
[[ -n $mirror ]] || { echo "no Debian bookworm source in apt's lists (set ZK4_DEBIAN_MIRROR)" >&2; exit 1; }
packages=(
    network-manager network-manager-strongswan
    strongswan-swanctl strongswan-charon charon-systemd
    libstrongswan-standard-plugins # gcm and openssl: the default proposals
    libcharon-extra-plugins        # kernel-libipsec: this kernel may have no ESP
    libcharon-extauth-plugins      # eap-mschapv2
    dbus iproute2 iputils-ping openssl
)
stamp="$root/.zk4-packages"
want="bookworm ${packages[*]}"
if [[ -f $stamp && $(cat "$stamp") == "$want" ]]; then
    exit 0
fi
rm -rf "$root"
mkdir -p "$(dirname "$root")"
tmp="$root.tmp"
rm -rf "$tmp" "$tmp.log"
debootstrap --variant=minbase bookworm "$tmp" "$mirror" >"$tmp.log" 2>&1 ||
    { tail -20 "$tmp.log" >&2; exit 1; }
# Nothing installed may start a service: the daemons are started by the check, each in its namespace.
printf '#!/bin/sh\nexit 101\n' >"$tmp/usr/sbin/policy-rc.d"
chmod 755 "$tmp/usr/sbin/policy-rc.d"
chroot "$tmp" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
    "${packages[@]}" >>"$tmp.log" 2>&1 || { tail -20 "$tmp.log" >&2; exit 1; }
chroot "$tmp" apt-get clean
rm -f "$tmp.log"
echo "$want" >"$tmp/.zk4-packages"
mv "$tmp" "$root"
