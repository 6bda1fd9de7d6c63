#!/usr/bin/env bash
# The sanitizer pass. Builds the whole suite with AddressSanitizer and UndefinedBehaviorSanitizer
# in build-asan/ and runs every test; then builds it with ThreadSanitizer in build-tsan/ and runs
# the tests whose threads are the build runner's (TSAN_TESTS, a ctest regular expression).
# Every sanitizer report, from a test program or from any child it started (the application, the
# game child), is written below <build>/sanitizer-reports/; the pass fails when a test fails or
# when any report was written, even by a child whose standard error nobody reads.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${JOBS:-$(nproc)}
# Only tests whose threads are ours: Qt's own threads (the QML loader, the D-Bus connection)
# synchronise inside the uninstrumented Qt libraries, which ThreadSanitizer cannot see.
tsan_tests=${TSAN_TESTS:-'^(tst_buildrun|tst_faults_build|tst_faults_game)$'}
suppressions=$root/scripts/sanitizers

configure() { # folder sanitizers c-compiler c++-compiler
  local folder=$1 sanitizers=$2
  [ -f "$folder/build.ninja" ] || cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER="$3" -DCMAKE_CXX_COMPILER="$4" -DORV_SANITIZE="$sanitizers"
  cmake --build "$folder" -j "$jobs"
}

# Runs ctest in `folder` with the given arguments; fails on a failed test or on any report.
run_tests() { # folder ctest-arguments...
  local folder=$1; shift
  local reports=$root/$folder/sanitizer-reports
  rm -rf "$reports" && mkdir -p "$reports"
  local status=0
  (cd "$folder" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs" --timeout 900 "$@") || status=$?
  if compgen -G "$reports/*" >/dev/null; then
    echo "Sanitizer reports in $reports:" >&2
    for report in "$reports"/*; do echo "== $report" >&2; cat "$report" >&2; done
    status=1
  fi
  return $status
}

common="halt_on_error=1:print_stacktrace=1"
export ASAN_OPTIONS="$common:detect_leaks=1:exitcode=86:log_path=$root/build-asan/sanitizer-reports/report"
export UBSAN_OPTIONS="$common:exitcode=87:log_path=$root/build-asan/sanitizer-reports/report"
export LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0"
configure build-asan address,undefined clang clang++
run_tests build-asan

unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS
# die_after_fork=0: QProcess (the tests' own helpers) forks from a process that already runs
# threads (a build run's reader) and the child only execs; ThreadSanitizer would otherwise kill
# that child.
export TSAN_OPTIONS="$common:exitcode=88:second_deadlock_stack=1:die_after_fork=0:suppressions=$suppressions/tsan.supp:log_path=$root/build-tsan/sanitizer-reports/tsan"
# GCC's ThreadSanitizer: clang 14's aborts in the child of the clone() that QProcess starts with.
configure build-tsan thread gcc g++
run_tests build-tsan -R "$tsan_tests" --no-tests=ignore
echo "Sanitizer pass: no reports."
