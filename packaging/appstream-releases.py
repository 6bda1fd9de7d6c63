#!/usr/bin/env python3
"""Prints the AppStream <release> elements of a Debian changelog, newest first: each entry's
version, its date (from the entry's closing line) and its items as the release's description.

    appstream-releases.py CHANGELOG
"""
import email.utils
import re
import sys
from xml.sax.saxutils import escape, quoteattr


def entries(text):
    entry = None
    for line in text.splitlines():
        header = re.match(r"^\S+ \(([^)]+)\) ", line)
        if header:
            entry = {"version": header.group(1), "items": []}
        elif entry is None:
            continue
        elif line.startswith("  * "):
            entry["items"].append(line[4:].strip())
        elif line.startswith("    ") and entry["items"]:
            entry["items"][-1] += " " + line.strip()
        elif line.startswith(" -- "):
            # " -- Name <address>  Tue, 01 Dec 2026 00:00:00 +0000"
            when = email.utils.parsedate_to_datetime(line.split("  ", 1)[1])
            entry["date"] = when.date().isoformat()
            yield entry
            entry = None


def release(entry):
    items = "".join(f"          <li>{escape(item)}</li>\n" for item in entry["items"])
    return (f"    <release version={quoteattr(entry['version'])} date={quoteattr(entry['date'])}>\n"
            f"      <description>\n        <ul>\n{items}        </ul>\n      </description>\n"
            f"    </release>\n")


def main():
    with open(sys.argv[1], encoding="utf-8") as changelog:
        releases = [release(entry) for entry in entries(changelog.read())]
    if not releases:
        sys.exit(f"{sys.argv[1]}: no entry")
    sys.stdout.write("".join(releases))


if __name__ == "__main__":
    main()
