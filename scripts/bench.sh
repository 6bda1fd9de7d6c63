#!/usr/bin/env bash
# Runs every benchmark that the build made; each prints its figures as its last lines.
set -euo pipefail
build=$1
shopt -s nullglob
for bench in "$build"/bench/bench_*; do
  if [ -x "$bench" ] && [ -f "$bench" ]; then "$bench"; fi
done
