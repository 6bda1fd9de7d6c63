#!/usr/bin/env bash
# Makes the staged Orvanta.app self-contained and signs it (macOS only):
#   1. macdeployqt copies the Qt frameworks, the plugins, the QML modules the views import and
#      every other non-system library the executable links (libsodium) into the bundle;
#   2. every Mach-O file of the shipped Python is signed, then the bundle as a whole.
# ORV_SIGN_IDENTITY (default "-", ad hoc) names a Developer ID certificate for a release; then the
# hardened runtime, a secure timestamp and resources/macos/Orvanta.entitlements are used.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(uname -s)" != Darwin ]; then
  echo "make bundle is for macOS only: it runs macdeployqt and codesign on Orvanta.app." >&2
  exit 1
fi

build_dir=${1:-build}
app="$build_dir/stage/Orvanta.app"
identity=${ORV_SIGN_IDENTITY:--}
[ -d "$app" ] || { echo "bundle: $app is missing; build first (make build)" >&2; exit 1; }

macdeployqt=${MACDEPLOYQT:-$(command -v macdeployqt || true)}
if [ -z "$macdeployqt" ] && command -v qtpaths6 > /dev/null; then
  macdeployqt="$(qtpaths6 --query QT_INSTALL_BINS)/macdeployqt"
fi
[ -x "$macdeployqt" ] || { echo "bundle: macdeployqt not found; put Qt's bin folder on PATH or set MACDEPLOYQT" >&2; exit 1; }

"$macdeployqt" "$app" -qmldir=src/views -verbose=1

# Nothing may still point at a library outside the bundle or the system.
leaks=$(find "$app/Contents/MacOS" "$app/Contents/Frameworks" "$app/Contents/PlugIns" -type f -perm -u+x -print0 |
  xargs -0 otool -L 2> /dev/null | grep -E '^[[:space:]]+/(opt/homebrew|usr/local)/' || true)
if [ -n "$leaks" ]; then
  echo "bundle: libraries outside the bundle are still linked:" >&2
  echo "$leaks" >&2
  exit 1
fi

sign_options=(--force --sign "$identity")
if [ "$identity" != - ]; then
  sign_options+=(--options runtime --timestamp)
fi

# codesign --deep does not reach code in Contents/Resources: the interpreter, its library and its
# extension modules are signed one by one, inside out, before the bundle.
find "$app/Contents/Resources/toolchain/python" -type f -print0 |
  while IFS= read -r -d '' file; do
    if file -b "$file" | grep -q '^Mach-O'; then
      codesign "${sign_options[@]}" "$file"
    fi
  done

if [ "$identity" = - ]; then
  codesign "${sign_options[@]}" --deep "$app"
else
  codesign "${sign_options[@]}" --deep --entitlements resources/macos/Orvanta.entitlements "$app"
fi
codesign --verify --deep --strict --verbose=1 "$app"
echo "bundle: $app is self-contained and signed ($identity)"
