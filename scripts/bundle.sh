#!/usr/bin/env bash
# Makes the staged Orvanta.app self-contained and signs it (macOS only):
#   1. macdeployqt copies the Qt frameworks, the plugins, the QML modules the views import and
#      every other non-system library the executable links (libsodium) into the bundle;
#   2. nothing may link a library outside the bundle or the system, nor ask for a newer macOS
#      than the bundle's LSMinimumSystemVersion;
#   3. the code is signed inside out, as Apple documents it: every Mach-O file that is not a
#      framework's own (the shipped Python's, the plug-ins', the QML modules', libsodium, the
#      build's guard), then each framework, then the application, whose main executable alone
#      carries resources/macos/Orvanta.entitlements;
#   4. codesign --verify --deep --strict checks the whole.
# ORV_SIGN_IDENTITY (default "-", ad hoc, for a build that runs on this Mac) names a Developer ID
# Application certificate for a release: then every signature has the hardened runtime and a
# secure timestamp. docs/macos.md has the release steps that follow (notarisation, stapling).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(uname -s)" != Darwin ]; then
  echo "make bundle is for macOS only: it runs macdeployqt and codesign on Orvanta.app." >&2
  exit 1
fi

build_dir=${1:-build}
app="$build_dir/stage/Orvanta.app"
contents="$app/Contents"
identity=${ORV_SIGN_IDENTITY:--}
[ -d "$app" ] || { echo "bundle: $app is missing; build first (make build)" >&2; exit 1; }

macdeployqt=${MACDEPLOYQT:-$(command -v macdeployqt || true)}
if [ -z "$macdeployqt" ] && command -v qtpaths6 > /dev/null; then
  macdeployqt="$(qtpaths6 --query QT_INSTALL_BINS)/macdeployqt"
fi
[ -x "$macdeployqt" ] || { echo "bundle: macdeployqt not found; put Qt's bin folder on PATH or set MACDEPLOYQT" >&2; exit 1; }

"$macdeployqt" "$app" -qmldir=src/views -verbose=1

# Every Mach-O file of the bundle, chosen by its contents: Homebrew's dylibs are mode 0444 and
# macdeployqt copies them 0644, so the executable bit finds none of them.
machos=()
while IFS= read -r -d '' file; do
  if file -b "$file" | grep -q '^Mach-O'; then machos+=("$file"); fi
done < <(find "$contents" -type f -print0)

# Nothing may still point at a library outside the bundle or the system.
leaks=$(otool -L "${machos[@]}" 2> /dev/null | grep -E '^[[:space:]]+/(opt/homebrew|usr/local)/' || true)
if [ -n "$leaks" ]; then
  echo "bundle: libraries outside the bundle are still linked:" >&2
  echo "$leaks" >&2
  exit 1
fi

# The oldest macOS each file runs on (LC_BUILD_VERSION's minos, or the older
# LC_VERSION_MIN_MACOSX's version) against the one the bundle claims.
minimum=$(plutil -extract LSMinimumSystemVersion raw "$contents/Info.plist")
newer() { # a b: whether version a is newer than version b
  awk -v a="$1" -v b="$2" 'BEGIN { split(a, x, "."); split(b, y, ".")
    for (i = 1; i <= 3; i++) { if (x[i] + 0 != y[i] + 0) exit !(x[i] + 0 > y[i] + 0) }
    exit 1 }'
}
too_new=()
for file in "${machos[@]}"; do
  needs=$(otool -l "$file" | awk '/cmd LC_BUILD_VERSION/ { b = 1 } /cmd LC_VERSION_MIN_MACOSX/ { v = 1 }
    b && $1 == "minos" { print $2; exit } v && $1 == "version" { print $2; exit }')
  if [ -n "$needs" ] && newer "$needs" "$minimum"; then too_new+=("$file (macOS $needs)"); fi
done
if [ ${#too_new[@]} -gt 0 ]; then
  echo "bundle: the Info.plist says macOS $minimum, but these need a newer one:" >&2
  printf '  %s\n' "${too_new[@]}" >&2
  echo "Configure with -DCMAKE_OSX_DEPLOYMENT_TARGET set to the newest of them, or take them from a build for $minimum." >&2
  exit 1
fi

sign_options=(--force --sign "$identity")
if [ "$identity" != - ]; then
  sign_options+=(--options runtime --timestamp)
fi

# Inside out. A framework's own binary is signed with its framework, the main executable with
# the application; every other Mach-O file first, each without entitlements (the guard with an
# identifier of the bundle's own: a file name is a poor one).
main="$contents/MacOS/$(plutil -extract CFBundleExecutable raw "$contents/Info.plist")"
for file in "${machos[@]}"; do
  case "$file" in
    "$main" | */*.framework/*) ;;
    */MacOS/orvanta-guard) codesign "${sign_options[@]}" --identifier io.orvanta.Orvanta.guard "$file" ;;
    *) codesign "${sign_options[@]}" "$file" ;;
  esac
done
find "$contents/Frameworks" -name '*.framework' -type d -prune -print0 |
  while IFS= read -r -d '' framework; do
    codesign "${sign_options[@]}" "$framework"
  done
if [ "$identity" = - ]; then
  codesign "${sign_options[@]}" "$app"
else
  # The game child (this executable in play mode) loads the game library the player's Mac built
  # and signed ad hoc: library validation of the hardened runtime would refuse it.
  codesign "${sign_options[@]}" --entitlements resources/macos/Orvanta.entitlements "$app"
fi

codesign --verify --deep --strict --verbose=2 "$app"
echo "bundle: $app is self-contained and signed ($identity)"
