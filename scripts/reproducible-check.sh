#!/usr/bin/env bash
# Builds the Debian package twice, as two builders would, and compares the two byte for byte:
# from two clean clones of the last commit (uncommitted changes are not in it) in folders of
# different names and depths, the second with another umask, time zone and language. Both take
# SOURCE_DATE_EPOCH from the commit (scripts/package.sh). Fails, saying what differs, when the
# packages are not identical, and keeps both builds for a closer look (diffoscope). Debian only.
set -euo pipefail
cd "$(dirname "$0")/.."
commit=$(git rev-parse HEAD)
work=$(mktemp -d "${TMPDIR:-/tmp}/orvanta-reproducible.XXXXXX")
first=$work/a
second=$work/second-builder/orvanta-source

for clone in "$first" "$second"; do
  git clone -q --no-checkout . "$clone"
  git -C "$clone" checkout -q --detach "$commit"
done

echo "Building $commit twice, in $work"
(cd "$first" && env LC_ALL=C.UTF-8 TZ=UTC scripts/package.sh build/deb build >build.log 2>&1) &
builder=$!
(cd "$second" && umask 002 && env -u LC_ALL LANGUAGE=de LANG=de_DE.UTF-8 TZ=Pacific/Kiritimati \
  scripts/package.sh build/deb build >build.log 2>&1) || { tail -n 40 "$second/build.log" >&2; exit 1; }
wait "$builder" || { tail -n 40 "$first/build.log" >&2; exit 1; }

a=$(echo "$first"/build/orvanta_*.deb)
b=$(echo "$second"/build/orvanta_*.deb)
if cmp -s "$a" "$b"; then
  echo "Reproducible: $(basename "$a") is identical in both builds ($(sha256sum "$a" | cut -d ' ' -f 1))."
  rm -rf "$work"
  exit 0
fi

echo "Not reproducible: $(basename "$a") differs between the two builds." >&2
for build in "$first" "$second"; do
  mkdir -p "$build/contents"
  dpkg-deb -R "$(echo "$build"/build/orvanta_*.deb)" "$build/contents"
done
diff -r "$first/contents" "$second/contents" >&2 || true
echo "Both builds are kept in $work (compare them with diffoscope $a $b)." >&2
exit 1
