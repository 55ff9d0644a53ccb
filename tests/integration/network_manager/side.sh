#!/bin/bash
# Inside one side's private root: starts its daemons, then answers the check's commands, one a line
# on /run/dbus/in, each with one line ("ok", "failed" or a value) on /run/dbus/out.
role=$1
cd /run/dbus || exit 1

start_nm() {
    NetworkManager --no-daemon --debug >>nm.log 2>&1 &
    nm=$!
    for _ in $(seq 100); do
        nmcli -t -f RUNNING general 2>/dev/null | grep -q running && return 0
        sleep 0.1
    done
    return 1
}
start_responder() {
    /usr/lib/ipsec/charon >>responder.out 2>&1 &
    responder=$!
    for _ in $(seq 100); do
        swanctl --load-all >>responder.out 2>&1 && return 0
        sleep 0.1
    done
    return 1
}
stop() { # pid
    kill "$1" 2>/dev/null
    wait "$1" 2>/dev/null
}
# Runs a command in this shell (what it starts stays known here) and sets the reply.
answer() {
    if "$@" >>commands.log 2>&1; then reply=ok; else reply=failed; fi
}

if [[ $role == client ]]; then
    dbus-daemon --system --nofork --nopidfile >>dbus.log 2>&1 &
    for _ in $(seq 100); do [[ -S system_bus_socket ]] && break; sleep 0.1; done
    chmod 666 system_bus_socket
    answer start_nm
else
    answer start_responder
fi
started=$reply

while true; do
    read -r command argument <in || continue
    echo "> $command $argument" >>commands.log
    case $command in
    ready) reply=$started ;;
    version) reply=$(NetworkManager --version) ;;
    restart-nm) # NetworkManager ends without stopping the VPN, as on an upgrade or a crash
        kill -9 "$nm" 2>/dev/null
        wait "$nm" 2>/dev/null
        answer start_nm ;;
    nmcli-down) answer nmcli connection down uuid "$argument" ;;
    ping) answer ping -c 1 -W 2 "$argument" ;;
    secrets) reply=$(grep -rl "^password=" /etc/NetworkManager/system-connections/ >/dev/null && echo present || echo none) ;;
    terminate) answer swanctl --terminate --ike "$argument" --force ;;
    refuse) answer swanctl --load-conns --file /etc/swanctl/refuse.conf ;; # no connection: every sign-in refused
    accept) answer swanctl --load-conns ;;
    responder-stop) stop "$responder"; reply=ok ;;
    responder-start) answer start_responder ;;
    nmcli) reply=$(nmcli $argument 2>&1 | tr '\n' '|') ;; # by hand, when something is looked into
    *) reply=unknown ;;
    esac
    echo "$reply" >out
done
