#!/usr/bin/env bash
# Builds the Debian package as it ships, as a distribution's build would: in a build folder of its
# own, configured for the package (no tests, no in-app updater: the package manager updates it;
# QML compiled to bytecode, which is the same from run to run), with the compile and link flags
# of dpkg-buildflags (every hardening feature), the build folder mapped out of the binaries, and
# SOURCE_DATE_EPOCH from the last commit unless it is set. Debian only.
# Usage: package.sh BUILD_FOLDER OUTPUT_FOLDER [CMAKE_ARGUMENTS...]
#   writes OUTPUT_FOLDER/orvanta_<version>_<arch>.deb; extra arguments go to CMake.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 BUILD_FOLDER OUTPUT_FOLDER [CMAKE_ARGUMENTS...]" >&2; exit 2; }
for tool in dpkg-buildflags dpkg-shlibdeps; do
  command -v "$tool" >/dev/null ||
    { echo "$0: $tool is missing: the package is built on Debian (package dpkg-dev)" >&2; exit 1; }
done
folder=$(realpath -m "$1") out=$(realpath -m "$2")
shift 2
cd "$(dirname "$0")/.."
# As dpkg-buildpackage: what the build creates has the same modes whatever the caller's umask.
umask 022

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) ||
    { echo "$0: not a git checkout: set SOURCE_DATE_EPOCH to the release's time" >&2; exit 1; }
fi
export SOURCE_DATE_EPOCH

# dpkg-buildflags maps the current folder (the source tree) to "."; the build folder becomes
# "build" (the last map that matches wins). Inside the source tree, as make package's is, it also
# keeps the relative paths between the two (in moc's includes) the same in every checkout.
export DEB_BUILD_MAINT_OPTIONS=${DEB_BUILD_MAINT_OPTIONS:-hardening=+all}
prefix_map="-ffile-prefix-map=$folder=build"
cflags="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS) $prefix_map"
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS) $prefix_map"
ldflags=$(dpkg-buildflags --get LDFLAGS)

# Given on every run, so that a kept build folder follows changed flags.
cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" \
  -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" \
  -DBUILD_TESTING=OFF -DORV_UPDATES=OFF -DORV_QML_BYTECODE_ONLY=ON "$@" >/dev/null
cmake --build "$folder"
rm -f "$out"/orvanta_*.deb
cpack -G DEB --config "$folder/CPackConfig.cmake" -B "$out"
rm -rf "$out/_CPack_Packages"
