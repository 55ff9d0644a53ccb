#!/bin/sh
# Runs a command inside a private D-Bus session that has an unlocked gnome-keyring as its Secret
# Service, with a throw-away home, so the keyring tests never see the user's own keyring.
set -eu
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
export XDG_RUNTIME_DIR="$home/runtime"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
dbus-run-session -- sh -c '
    eval "$(printf pw | gnome-keyring-daemon --unlock)"
    eval "$(gnome-keyring-daemon --start --components=secrets)"
    exec "$@"
' run_with_keyring "$@"
