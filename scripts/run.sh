#!/usr/bin/env bash
# Builds the program and runs it. Without a background service on this machine it starts the demo service
# on a private socket and points the program at it. With a display the tray item and the panel appear;
# without one the program runs offscreen, and this script first makes a picture of the panel and says how
# to make more. Arguments go to the program.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ZK4_TARGETS="zk4vpn zk4-demo-service" "$root/scripts/setup.sh" "$root/build"
program="$root/build/bin/zk4vpn"

children=()
private=
cleanup() {
    for pid in "${children[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${children[@]}"; do wait "$pid" 2>/dev/null || true; done
    [[ -n "$private" ]] && rm -rf "$private"
}
trap cleanup EXIT

service_socket=/var/run/zk4-vpn/rpc.sock
if [[ -z "${ZK4_RPC_SOCKET:-}" && ! -S "$service_socket" ]]; then
    private=$(mktemp -d)
    export ZK4_RPC_SOCKET="$private/rpc.sock"
    echo "No background service at $service_socket: starting the demo service on $ZK4_RPC_SOCKET"
    "$root/build/bin/zk4-demo-service" --socket "$ZK4_RPC_SOCKET" \
        --scenario "$root/tests/doubles/scenarios/demo.json" &
    children+=($!)
    for _ in $(seq 50); do [[ -S "$ZK4_RPC_SOCKET" ]] && break; sleep 0.1; done
fi

# Runs the program in the foreground until it ends (Quit, Ctrl-C), then the demo service goes too.
run_program() {
    "$program" "$@" &
    children+=($!)
    echo "Program running, pid ${children[-1]}."
    wait "${children[-1]}" || true
}

if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
    if (($# == 0)); then
        echo "The tray item shows the connection and the panel opens (\"--show\", for desktops without a tray)."
        echo "Quit from the tray item's menu, or with Ctrl-C here."
        run_program --show
    else
        run_program "$@"
    fi
    exit 0
fi

export QT_QPA_PLATFORM=offscreen
if (($# > 0)); then
    run_program "$@"
    exit 0
fi

shots="$root/build/shots"
mkdir -p "$shots"
echo
echo "No display here (DISPLAY and WAYLAND_DISPLAY are empty): the program runs offscreen (QT_QPA_PLATFORM=offscreen)."
echo "Taking a picture of the panel against the service (about 3 seconds)…"
if "$program" --screenshot "$shots/panel.png"; then
    echo "  picture: $shots/panel.png (800 × 1280 pixels: the 400 × 640 panel at twice the size)"
else
    echo "  no picture: see ~/.local/share/ZK4 Veyra/logs/ui.log" >&2
fi
cat <<EOF

More pictures, without any service (each takes about 3 seconds):
  QT_QPA_PLATFORM=offscreen $program --screenshot /tmp/connected.png \\
      --status $root/tests/fixtures/connected.json --theme light
  fixtures in tests/fixtures: $(cd "$root/tests/fixtures" && ls -- *.json | tr '\n' ' ')
  options: --pane history|settings|authenticator|…  --theme light|dark  --lang de|fr|…  (ZK4_SHOT_HEIGHT=720 for a taller one)

The program now runs offscreen against the service. A picture of it as it is at any moment:
  mkdir -p ~/zk4-build/shots && kill -USR1 <pid>     (writes ~/zk4-build/shots/live.png)
Stop it with Ctrl-C.
EOF
run_program
