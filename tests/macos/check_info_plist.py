#!/usr/bin/env python3
"""Checks the bundle's information dictionaries as the platform reads them.

Usage: check_info_plist.py --executable NAME --version X.Y.Z --minimum-system X.Y
                           (PLIST key=KEY feed=FEED)...
--minimum-system is the deployment target the code is compiled for (CMAKE_OSX_DEPLOYMENT_TARGET):
LSMinimumSystemVersion must say the same. For each PLIST: KEY and FEED are the update entries it
must hold, an empty value meaning that the entry must be absent.
"""

import argparse
import plistlib
import re
import sys

FIXED = {
    "CFBundleIdentifier": "io.orvanta.Orvanta",
    "CFBundlePackageType": "APPL",
    "LSUIElement": True,
    "NSHighResolutionCapable": True,
}


def problems(path, executable, version, minimum_system, key, feed):
    with open(path, "rb") as file:
        info = plistlib.load(file, fmt=plistlib.FMT_XML)
    expected = dict(FIXED, CFBundleExecutable=executable, CFBundleShortVersionString=version)
    for name, value in expected.items():
        # `is` for the Booleans: the string "true" is not a Boolean entry.
        found = info.get(name)
        if found != value or type(found) is not type(value):
            yield f"{name} is {found!r}, not {value!r}"
    found = info.get("LSMinimumSystemVersion")
    if not re.fullmatch(r"\d+\.\d+(\.\d+)?", str(found)):
        yield f"LSMinimumSystemVersion is {found!r}"
    elif version_tuple(found) != version_tuple(minimum_system):
        yield (f"LSMinimumSystemVersion is {found!r}, but the code is compiled for macOS "
               f"{minimum_system} (CMAKE_OSX_DEPLOYMENT_TARGET)")
    for name, value in (("OrvUpdatePublicKey", key), ("OrvUpdateFeedURL", feed)):
        if not value and name in info:
            yield f"{name} is present though no value was configured"
        elif value and info.get(name) != value:
            yield f"{name} is {info.get(name)!r}, not {value!r}"


def version_tuple(text):
    """"14", "14.0" and "14.0.0" are one version."""
    numbers = [int(part) for part in str(text).split(".")]
    while len(numbers) > 1 and numbers[-1] == 0:
        numbers.pop()
    return tuple(numbers)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--executable", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--minimum-system", required=True)
    parser.add_argument("plists", nargs="+")
    arguments = parser.parse_args()
    if len(arguments.plists) % 3:
        parser.error("each dictionary needs PLIST key=KEY feed=FEED")
    failed = False
    for index in range(0, len(arguments.plists), 3):
        path, key, feed = arguments.plists[index : index + 3]
        key, feed = key.removeprefix("key="), feed.removeprefix("feed=")
        for problem in problems(path, arguments.executable, arguments.version,
                                arguments.minimum_system, key, feed):
            print(f"{path}: {problem}")
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
