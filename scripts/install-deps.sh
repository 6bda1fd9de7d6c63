#!/usr/bin/env bash
# Installs the Debian packages that Orvanta needs: `install-deps.sh` those for building and
# running it, `install-deps.sh --tests` those for the test suite, the sanitizers, fuzzing and
# packaging as well. Idempotent: when every package is already installed it only asks dpkg and
# returns. On a machine without apt-get it lists what is needed and fails; SKIP_DEPS=1 skips
# the step (the Makefile does not call this script then).
set -euo pipefail

# macOS has no Debian packages: docs/macos.md lists what to install there.
if [ "$(uname -s)" = Darwin ]; then
  exit 0
fi

# Building and running (xvfb: running without a display, `xvfb-run -a make run`).
packages=(
  cmake
  ninja-build
  g++
  make
  python3
  qt6-base-dev
  qt6-declarative-dev
  qt6-svg-dev
  libqt6svg6
  qml6-module-qtqml
  qml6-module-qtqml-models
  qml6-module-qtquick
  qml6-module-qtquick-controls
  qml6-module-qtquick-templates
  qml6-module-qtquick-layouts
  qml6-module-qtquick-dialogs
  qml6-module-qtquick-window
  qml6-module-qtqml-workerscript
  qml6-module-qt-labs-folderlistmodel
  qt6-qpa-plugins
  qt6-wayland
  fonts-dejavu-core
  xvfb
  xauth
  pkg-config
  libsodium-dev
)

# Only for the tests, the sanitizer and fuzzing builds and the package checks (openbox: a
# window manager on a virtual display, for where the window lands).
test_packages=(
  clang
  libclang-rt-14-dev
  llvm
  libc++-14-dev
  libc++abi-14-dev
  dbus-daemon
  desktop-file-utils
  appstream
  dpkg-dev
  lintian
  openbox
)

case "${1:-}" in
  --tests) packages+=("${test_packages[@]}") ;;
  "") ;;
  *) echo "usage: $0 [--tests]" >&2; exit 2 ;;
esac

if ! command -v apt-get >/dev/null || ! command -v dpkg-query >/dev/null; then
  echo "This machine has no apt-get: install these packages (Debian's names) or their" >&2
  echo "equivalents yourself, then skip this step with SKIP_DEPS=1 (e.g. SKIP_DEPS=1 make test):" >&2
  echo "  ${packages[*]}" >&2
  exit 1
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get -o DPkg::Lock::Timeout=300 update -q
$sudo apt-get -o DPkg::Lock::Timeout=300 install -y -q --no-install-recommends "${missing[@]}"
