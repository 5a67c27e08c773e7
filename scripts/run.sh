#!/usr/bin/env bash
# Builds the client and runs it against the local development service, which it starts and stops.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh tarvolix-vpn
BUILD_DIR=${TVX_BUILD_DIR:-build}

args=()
# With root and a tun device the service also runs a real OpenVPN server in its own namespace.
if [[ $(id -u) -eq 0 && -c /dev/net/tun ]]; then args+=(--openvpn); fi
log=$(mktemp -t tarvolix-devserver.XXXXXX.log)
python3 devserver "${args[@]}" >"$log" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  grep -q "devserver: listening on" "$log" && break
  kill -0 $server 2>/dev/null || { cat "$log"; echo "run: the development service did not start" >&2; exit 1; }
  sleep 0.1
done
sed -n '1,40p' "$log"
echo "run: development service log: $log"

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  echo "run: no display found; starting the client on a virtual one (Xvfb :99)" >&2
  Xvfb :99 -screen 0 1280x800x24 >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $server $xvfb 2>/dev/null; wait $server 2>/dev/null || true' EXIT
  export DISPLAY=:99
  sleep 0.5
fi
"$BUILD_DIR/tarvolix-vpn" "$@"
