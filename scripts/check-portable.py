#!/usr/bin/env python3
"""Parses every portable C++ source with clang and libc++, syntax only.

The application also builds with Apple's toolchain, whose C++ library (libc++) lacks parts that
GCC's has (floating-point from_chars, for one). This check takes each source's flags from the
build's compile_commands.json (Qt's include paths, definitions, generated headers), swaps the
compiler for clang with -stdlib=libc++ and -fsyntax-only, and fails when any source does not
parse. Sources that only ever build on Linux are left out. Run it after a build: the sources
include headers that the build generates.

Usage: check-portable.py BUILD_DIR [JOBS]
"""

import concurrent.futures
import json
import os
import pathlib
import shlex
import shutil
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
PORTABLE_FOLDERS = ("src", "bench")
# Linux-only sources: they are never compiled for macOS.
LINUX_ONLY = ("src/platform/linux/", "src/process/linux/")
LINUX_ONLY_SUFFIX = "Linux.cpp"

# Flags that only concern code generation or the output files; dropped with their argument
# where they take one.
DROPPED_WITH_ARGUMENT = {"-o", "-MT", "-MF", "-MQ"}
DROPPED = {"-c", "-MD", "-MMD"}

# Qt's headers parse with libc++ 14 as they are; nothing needs defining for them.
EXTRA_FLAGS = ["-stdlib=libc++", "-fsyntax-only", "-Wno-unused-command-line-argument"]


def compiler():
    for name in (os.environ.get("ORV_PORTABLE_CXX"), "clang++-14", "clang++"):
        if name and shutil.which(name):
            return shutil.which(name)
    sys.exit("check-portable: no clang++ found (scripts/install-deps.sh installs it)")


def is_portable(source):
    relative = source.relative_to(ROOT).as_posix()
    if not relative.startswith(tuple(folder + "/" for folder in PORTABLE_FOLDERS)):
        return False
    if relative.startswith(LINUX_ONLY) or relative.endswith(LINUX_ONLY_SUFFIX):
        return False
    return source.suffix == ".cpp"


def portable_flags(arguments, source):
    flags = []
    skip = False
    for argument in arguments[1:]:
        if skip:
            skip = False
        elif argument in DROPPED_WITH_ARGUMENT:
            skip = True
        elif argument in DROPPED or argument.startswith(("-O", "-g")):
            pass
        elif pathlib.Path(argument) == source:
            pass
        else:
            flags.append(argument)
    return flags


def commands(build_dir, cxx):
    entries = json.loads((build_dir / "compile_commands.json").read_text())
    seen = set()
    for entry in entries:
        source = pathlib.Path(entry["file"]).resolve()
        if not source.is_relative_to(ROOT) or source.is_relative_to(build_dir) or not is_portable(source):
            continue
        arguments = entry.get("arguments") or shlex.split(entry["command"])
        flags = tuple(portable_flags(arguments, source))
        # A source built by two targets with different flags is checked with each.
        if (source, flags) in seen:
            continue
        seen.add((source, flags))
        yield source, entry["directory"], [cxx, *flags, *EXTRA_FLAGS, str(source)]


def check(job):
    source, directory, command = job
    result = subprocess.run(command, cwd=directory, capture_output=True, text=True)
    return source, result.returncode, result.stderr


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build_dir = pathlib.Path(sys.argv[1]).resolve()
    jobs = int(sys.argv[2]) if len(sys.argv) > 2 else os.cpu_count()
    if not (build_dir / "compile_commands.json").exists():
        sys.exit(f"check-portable: {build_dir}/compile_commands.json is missing; build first")
    work = list(commands(build_dir, compiler()))
    if not work:
        sys.exit("check-portable: no portable sources found in compile_commands.json")
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for source, code, errors in pool.map(check, work):
            if code != 0:
                failed += 1
                print(f"check-portable: {source.relative_to(ROOT)} does not parse with libc++:")
                print(errors, end="")
    print(f"check-portable: {len(work) - failed} of {len(work)} sources parse with clang and libc++")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
