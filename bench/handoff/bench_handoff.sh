#!/usr/bin/env bash
# Second launch hand-off: how long a launch for a home that already has a running application
# takes to pass its command line on and end, with a session bus and without one (local socket).
# Target: well under a second. Usage: bench_handoff [staged orvanta] [runs]
set -euo pipefail
app=${1:-@ORV_STAGE_BIN@/orvanta}
runs=${2:-10}
root=$(mktemp -d)
trap 'kill "${first:-}" 2>/dev/null || true; rm -rf "$root"' EXIT
mkdir -m 700 "$root/runtime"
export QT_QPA_PLATFORM=offscreen ORV_HOME="$root/home" XDG_RUNTIME_DIR="$root/runtime" \
  XDG_DATA_HOME="$root/data" XDG_STATE_HOME="$root/state" \
  QT_LOGGING_RULES="orvanta.instance.debug=true"
unset DISPLAY WAYLAND_DISPLAY

measure() {
  "$app" 2>"$root/first" &
  first=$!
  until grep -q "owns its home" "$root/first" 2>/dev/null; do sleep 0.05; done
  local times=()
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s%N)
    "$app" 2>/dev/null
    end=$(date +%s%N)
    times+=($(( (end - start) / 1000000 )))
  done
  kill "$first"; wait "$first" || true
  printf '%s\n' "${times[@]}" | sort -n | awk -v name="$1" \
    '{ t[NR] = $1 } END { printf "handoff %-14s median %d ms, slowest %d ms (%d runs)\n", name, t[int((NR + 1) / 2)], t[NR], NR }'
}

DBUS_SESSION_BUS_ADDRESS="unix:path=$root/no-bus" measure "local socket"
bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 --nopidfile)
address=$(echo "$bus" | head -1)
pid=$(echo "$bus" | tail -1)
DBUS_SESSION_BUS_ADDRESS="$address" measure "session bus"
kill "$pid"
