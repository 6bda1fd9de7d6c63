#!/usr/bin/env bash
# Installs the Debian packages that Orvanta needs: `install-deps.sh` those for building and
# running it, `install-deps.sh --tests` those for the test suite, the sanitizers, fuzzing and
# packaging as well. Idempotent: when every package is already installed it only asks dpkg and
# returns. On a machine without apt-get it lists what is needed, in the names of the
# distribution that /etc/os-release names where it knows them (Fedora's, Arch's), and fails;
# SKIP_DEPS=1 skips the step (the Makefile does not call this script then).
# `--list debian|fedora|arch` only prints the names for that distribution.
set -euo pipefail

usage() { echo "usage: $0 [--tests] [--list debian|fedora|arch]" >&2; exit 2; }

# macOS has no Debian packages: docs/macos.md lists what to install there.
if [ "$(uname -s)" = Darwin ]; then
  exit 0
fi

# Each line: Debian's name, Fedora's and Arch's for the same thing ("-": none, as for Debian's
# own packaging tools). Several of Debian's packages may share one there.
# Building and running (xvfb: running without a display, `xvfb-run -a make run`).
build_packages="
cmake                            cmake                    cmake
ninja-build                      ninja-build              ninja
g++                              gcc-c++                  gcc
make                             make                     make
python3                          python3                  python
qt6-base-dev                     qt6-qtbase-devel         qt6-base
qt6-declarative-dev              qt6-qtdeclarative-devel  qt6-declarative
qt6-svg-dev                      qt6-qtsvg-devel          qt6-svg
libqt6svg6                       qt6-qtsvg                qt6-svg
qml6-module-qtqml                qt6-qtdeclarative        qt6-declarative
qml6-module-qtqml-models         qt6-qtdeclarative        qt6-declarative
qml6-module-qtquick              qt6-qtdeclarative        qt6-declarative
qml6-module-qtquick-controls     qt6-qtdeclarative        qt6-declarative
qml6-module-qtquick-templates    qt6-qtdeclarative        qt6-declarative
qml6-module-qtquick-layouts      qt6-qtdeclarative        qt6-declarative
qml6-module-qtquick-dialogs      qt6-qtdeclarative        qt6-declarative
qml6-module-qtquick-window       qt6-qtdeclarative        qt6-declarative
qml6-module-qtqml-workerscript   qt6-qtdeclarative        qt6-declarative
qml6-module-qt-labs-folderlistmodel qt6-qtdeclarative     qt6-declarative
qt6-qpa-plugins                  qt6-qtbase-gui           qt6-base
qt6-wayland                      qt6-qtwayland            qt6-wayland
qt6-tools-dev                    qt6-qttools-devel        qt6-tools
qt6-l10n-tools                   qt6-linguist             qt6-tools
qt6-translations-l10n            qt6-qttranslations       qt6-translations
fonts-dejavu-core                dejavu-sans-fonts        ttf-dejavu
xvfb                             xorg-x11-server-Xvfb     xorg-server-xvfb
xauth                            xorg-x11-xauth           xorg-xauth
pkg-config                       pkgconf-pkg-config       pkgconf
libsodium-dev                    libsodium-devel          libsodium
"

# Only for the tests, the sanitizer and fuzzing builds and the package checks (openbox: a
# window manager on a virtual display, for where the window lands; at-spi2-core, python3-gi and
# gir1.2-atspi-2.0: the accessibility bus and a screen reader's view of it, for tst_accessibility;
# piuparts: `make package-check`, which also needs debootstrap, a dependency of piuparts).
test_packages="
clang                            clang                    clang
libclang-rt-14-dev               compiler-rt              compiler-rt
llvm                             llvm                     llvm
libc++-14-dev                    libcxx-devel             libc++
libc++abi-14-dev                 libcxxabi-devel          libc++abi
dbus-daemon                      dbus-daemon              dbus
desktop-file-utils               desktop-file-utils       desktop-file-utils
appstream                        appstream                appstream
dpkg-dev                         -                        -
lintian                          -                        -
piuparts                         -                        -
openbox                          openbox                  openbox
at-spi2-core                     at-spi2-core             at-spi2-core
python3-gi                       python3-gobject          python-gobject
gir1.2-atspi-2.0                 at-spi2-core             at-spi2-core
"

table=$build_packages
list=""
while [ $# -gt 0 ]; do
  case "$1" in
    --tests) table+=$test_packages ;;
    --list) [ $# -ge 2 ] || usage; list=$2; shift ;;
    *) usage ;;
  esac
  shift
done

# The names in column 1 (Debian), 2 (Fedora) or 3 (Arch), each once, in the table's order.
names() {
  awk -v column="$1" 'NF == 3 && $column != "-" && !seen[$column]++ { print $column }' <<<"$table"
}

column_of() {
  case "$1" in
    debian) echo 1 ;;
    fedora) echo 2 ;;
    arch) echo 3 ;;
    *) usage ;;
  esac
}

if [ -n "$list" ]; then
  names "$(column_of "$list")"
  exit 0
fi

if ! command -v apt-get >/dev/null || ! command -v dpkg-query >/dev/null; then
  distribution=debian
  if [ -r /etc/os-release ]; then
    # shellcheck disable=SC1091
    ids=" $(. /etc/os-release && echo "${ID:-} ${ID_LIKE:-}") "
    case "$ids" in
      *" fedora "* | *" rhel "*) distribution=fedora ;;
      *" arch "*) distribution=arch ;;
    esac
  fi
  echo "This machine has no apt-get: install these packages yourself, then skip this step with" >&2
  echo "SKIP_DEPS=1 (e.g. SKIP_DEPS=1 make test)." >&2
  case "$distribution" in
    fedora) echo "  sudo dnf install $(names 2 | tr '\n' ' ')" >&2 ;;
    arch) echo "  sudo pacman -S --needed $(names 3 | tr '\n' ' ')" >&2 ;;
    *) echo "Debian's names (find the equivalents): $(names 1 | tr '\n' ' ')" >&2 ;;
  esac
  echo "Debian's packaging tools have no equivalent there: make package, make package-check and" >&2
  echo "make reproducible-check are for Debian only, and the package's tests skip." >&2
  exit 1
fi

missing=()
while read -r p; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$p")
done < <(names 1)
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get -o DPkg::Lock::Timeout=300 update -q
$sudo apt-get -o DPkg::Lock::Timeout=300 install -y -q --no-install-recommends "${missing[@]}"
