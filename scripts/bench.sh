#!/usr/bin/env bash
# Runs every benchmark that the build made; each prints what it measured and then its figures,
# one line each: "<name> <median> (<min>–<max>) <target>  load <1-minute load average>". The
# figures of all of them are repeated together at the end.
set -euo pipefail
build=$1
shopt -s nullglob
figures=$(mktemp)
trap 'rm -f "$figures"' EXIT
for bench in "$build"/bench/bench_*; do
  if [ -x "$bench" ] && [ -f "$bench" ]; then
    "$bench" | tee -a "$figures"
  fi
done
echo
echo "Figures (median (min–max) target, with the load average when each was taken):"
grep -E '^[a-z_0-9.]+ ([0-9.]+ \(|\(not measured)' "$figures" || true
