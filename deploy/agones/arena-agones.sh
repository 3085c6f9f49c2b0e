#!/bin/sh
# arena-server as an Agones game server, without the SDK linked in: this script talks to the SDK sidecar's HTTP
# gateway. It learns the public address Agones gave the pod, starts arena-server with it, and then every two
# seconds turns /healthz into Agones health pings, reports the members as the "members" counter the fleet
# autoscaler reads, and marks the game server Allocated while it holds members (Agones never removes an
# Allocated game server when it scales down) and Ready again once it has been empty for a minute.
set -eu

sdk="http://localhost:${AGONES_SDK_HTTP_PORT:-9358}"
metrics_port=9464
post() { curl -fsS -o /dev/null -X POST -H 'Content-Type: application/json' -d '{}' "$sdk/$1"; }

# Address and port are set once the game server is scheduled, before or soon after this container starts.
address=""
port=""
while [ -z "$address" ] || [ -z "$port" ] || [ "$address" = null ] || [ "$port" = null ]; do
    sleep 1
    gameserver=$(curl -fsS "$sdk/gameserver" || true)
    address=$(printf '%s' "$gameserver" | jq -r '.status.address // empty' 2>/dev/null || true)
    port=$(printf '%s' "$gameserver" | jq -r '.status.ports[]? | select(.name == "game") | .port' 2>/dev/null || true)
done
echo "arena-agones: public address $address:$port"

# The kubelet's probes and Prometheus come from outside the pod: the metrics port listens on every interface.
arena-server --bind 0.0.0.0 --port 7777 --metrics "0.0.0.0:$metrics_port" --public-address "$address:$port" "$@" &
server=$!
# Agones stops the pod with SIGTERM: the service closes every connection with "service shutting down".
trap 'kill -TERM "$server" 2>/dev/null' TERM INT

state=starting
empty_since=$(date +%s)
while kill -0 "$server" 2>/dev/null; do
    if curl -fsS -o /dev/null "http://127.0.0.1:$metrics_port/healthz"; then
        post health || true
        members=$(curl -fsS "http://127.0.0.1:$metrics_port/metrics" |
            awk '/^arena_members[{ ]/ { sum += $NF } END { printf "%d", sum }' || echo 0)
        curl -fsS -o /dev/null -X PATCH -H 'Content-Type: application/json' \
            -d "{\"count\": \"$members\"}" "$sdk/v1beta1/counters/members" || true
        now=$(date +%s)
        [ "$members" -gt 0 ] && empty_since=$now
        if [ "$state" = starting ]; then
            post ready && state=ready
        elif [ "$state" = ready ] && [ "$members" -gt 0 ]; then
            post allocate && state=allocated
        elif [ "$state" = allocated ] && [ $((now - empty_since)) -ge 60 ]; then
            post ready && state=ready
        fi
    fi
    sleep 2
done
wait "$server"
