#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Orvanta need.
# Idempotent: when every package is already installed it only asks dpkg and returns.
set -euo pipefail

packages=(
  cmake
  ninja-build
  g++
  clang
  libclang-rt-14-dev
  llvm
  make
  python3
  qt6-base-dev
  qt6-declarative-dev
  qt6-svg-dev
  libqt6svg6
  qml6-module-qtquick
  qml6-module-qtquick-controls
  qml6-module-qtquick-templates
  qml6-module-qtquick-layouts
  qml6-module-qtquick-dialogs
  qml6-module-qtquick-window
  qml6-module-qtqml-workerscript
  qml6-module-qt-labs-folderlistmodel
  qt6-qpa-plugins
  qt6-tools-dev
  qt6-l10n-tools
  qt6-translations-l10n
  fonts-dejavu-core
  xvfb
  xauth
  desktop-file-utils
  appstream
  pkg-config
  libsodium-dev
)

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
