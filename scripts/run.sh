#!/usr/bin/env bash
# Builds the program and runs it. Without a background service on this machine it starts the demo service
# on a private socket and points the program at it. Arguments go to the program.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ZK4_TARGETS="zk4vpn zk4-demo-service" "$root/scripts/setup.sh" "$root/build"

service_socket=/var/run/zk4-vpn/rpc.sock
if [[ -z "${ZK4_RPC_SOCKET:-}" && ! -S "$service_socket" ]]; then
    private=$(mktemp -d)
    export ZK4_RPC_SOCKET="$private/rpc.sock"
    echo "No background service at $service_socket: starting the demo service on $ZK4_RPC_SOCKET"
    "$root/build/bin/zk4-demo-service" --socket "$ZK4_RPC_SOCKET" \
        --scenario "$root/tests/doubles/scenarios/demo.json" &
    demo=$!
    trap 'kill "$demo" 2>/dev/null; wait "$demo" 2>/dev/null; rm -rf "$private"' EXIT
    for _ in $(seq 50); do [[ -S "$ZK4_RPC_SOCKET" ]] && break; sleep 0.1; done
fi

"$root/build/bin/zk4vpn" "$@"
