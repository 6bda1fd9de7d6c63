#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer in build-fuzz/ and runs every target for the
# given number of seconds, all at once. Each target starts from its seed corpus in
# fuzz/corpus/<target>/ and keeps what it finds in build-fuzz/corpus/<target>/; a crash, a leak,
# a sanitizer report or a failed check leaves its input in build-fuzz/findings/ and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}
jobs=${JOBS:-$(nproc)}
folder=build-fuzz

[ -f "$folder/build.ninja" ] || cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DORV_FUZZ=ON -DORV_SANITIZE=address,undefined
cmake --build "$folder" -j "$jobs" --target fuzz_targets

mkdir -p "$folder/findings"
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
pids=() names=()
for target in "$folder"/fuzz/bin/fuzz_*; do
  name=$(basename "$target")
  corpus=$folder/corpus/$name
  mkdir -p "$corpus"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$folder/findings/$name-")
  [ -f "fuzz/dictionaries/$name.dict" ] && options+=(-dict="fuzz/dictionaries/$name.dict")
  "$target" "${options[@]}" "$corpus" "fuzz/corpus/$name" >"$folder/$name.log" 2>&1 &
  pids+=($!) names+=("$name")
done

failed=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "${names[$i]}: $(grep -E '^stat::number_of_executed_units' "$folder/${names[$i]}.log" | awk '{print $2}') runs, no finding"
  else
    echo "${names[$i]}: FINDING (see $folder/${names[$i]}.log and $folder/findings/)" >&2
    tail -n 60 "$folder/${names[$i]}.log" >&2
    failed=1
  fi
done
exit $failed
