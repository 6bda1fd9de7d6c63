#!/usr/bin/env bash
# Starts the staged application, or explains in one line why it cannot be shown.
set -euo pipefail
exe=$1; shift || true
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display to show the Orvanta window on; run it under a virtual display instead: xvfb-run -a make run" >&2
  exit 1
fi
exec "$exe" "$@"
