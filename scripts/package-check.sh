#!/usr/bin/env bash
# The Debian package checked as a distribution checks it: lintian, which must find no error, no
# warning and no hardening gap that the package does not override with its reason (the
# information tags and the overrides are shown too), then piuparts' install-and-purge test in a
# fresh chroot of this Debian release, made by debootstrap from Debian's mirror (PIUPARTS_MIRROR,
# default http://deb.debian.org/debian). piuparts runs as root (with sudo otherwise). Debian only.
# Usage: package-check.sh PACKAGE.deb
set -euo pipefail
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
  echo "usage: $0 PACKAGE.deb" >&2
  exit 2
fi
deb=$1
for tool in lintian piuparts; do
  command -v "$tool" >/dev/null ||
    { echo "$0: $tool is missing (scripts/install-deps.sh --tests installs it; Debian only)" >&2; exit 1; }
done

echo "== lintian $deb"
# Judged here, not by --fail-on: with --show-overrides that counts overridden warnings too.
report=$(lintian --display-info --show-overrides --tag-display-limit 0 --fail-on none "$deb")
echo "$report"
if grep -qE '^[EW]: |^I: [^ ]*: hardening-' <<<"$report"; then
  echo "lintian: an error, a warning or a hardening gap without an override (see above)" >&2
  exit 1
fi

# shellcheck disable=SC1091
release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$release" ] || { echo "$0: /etc/os-release names no Debian release" >&2; exit 1; }
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "== piuparts $deb ($release)"
$sudo piuparts --distribution "$release" --mirror "${PIUPARTS_MIRROR:-http://deb.debian.org/debian}" \
  --no-upgrade-test "$deb" >"${deb%.deb}.piuparts.log" 2>&1 ||
  { tail -n 60 "${deb%.deb}.piuparts.log" >&2; echo "piuparts failed: ${deb%.deb}.piuparts.log" >&2; exit 1; }
grep -E 'INFO: PASS' "${deb%.deb}.piuparts.log"
echo "Package check: lintian clean, piuparts passed."
