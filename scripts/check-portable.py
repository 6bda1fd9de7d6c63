#!/usr/bin/env python3
"""Checks, on Linux, as much of the macOS build as Linux can tell.

The application also builds with Apple's toolchain and runs its tests on macOS. Three checks:

1. Every portable C++ source (src/, bench/ and tests/, all but what builds only on Linux) parses
   with clang and libc++, the C++ library of Apple's toolchain, which lacks parts that GCC's has
   (floating-point from_chars, for one). The flags come from the build's compile_commands.json
   (Qt's include paths, definitions, generated headers), with the compiler swapped for clang with
   -stdlib=libc++ -fsyntax-only.
2. The Apple pass: the same sources again, and the macOS sides of the platform seams
   (src/*/mac/*.cpp, with the flags of their Linux siblings), parsed as they are compiled for
   macOS: __APPLE__ defined, with the headers in scripts/portable/ standing in for Apple's and
   making Linux's own unusable (README.md there). A source that needs any other Apple header (a
   framework's, Mach's) is left out of this pass and listed; every other error fails.
3. Plain text in tests/: no /bin/true or /bin/false (macOS has them in /usr/bin only), no cp
   --remove-destination (GNU's alone), and in C and C++ sources no /proc/ outside a branch that
   macOS does not build (#ifdef Q_OS_LINUX, #ifndef Q_OS_MACOS, the #else of #ifdef Q_OS_MACOS).

Run it after a build: the sources include headers that the build generates. On macOS, where the
build itself has compiled everything for macOS, only the third check runs.

Usage: check-portable.py BUILD_DIR [JOBS]
       check-portable.py --plain ROOT   (the third check alone, on ROOT/tests)
"""

import concurrent.futures
import json
import os
import pathlib
import re
import shlex
import shutil
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
PORTABLE_FOLDERS = ("src", "bench", "tests")
# Built only on Linux: never compiled for macOS (the test programs under if(NOT APPLE) in their
# CMakeLists.txt, the kqueue stand-in that runs the macOS exit watch on Linux).
LINUX_ONLY = (
    "src/platform/linux/",
    "src/process/linux/",
    "tests/support/kqueue/",
    "tests/main/tst_buildbeacon.cpp",
    "tests/main/tst_desktopfiles.cpp",
    "tests/main/tst_oneinstance.cpp",
)
LINUX_ONLY_SUFFIX = "Linux.cpp"
# The macOS sides of the seams, parsed in the Apple pass only.
MAC_SIDES = ("src/platform/mac/", "src/process/mac/")

PORTABLE = ROOT / "scripts" / "portable"
APPLE_FLAGS = [
    "-include", str(PORTABLE / "apple-prelude.h"),
    "-I", str(PORTABLE / "apple"),
    "-I", str(PORTABLE / "linux-only"),
    "-I", str(ROOT / "tests" / "support" / "kqueue"),
]

# Flags that only concern code generation or the output files; dropped with their argument
# where they take one.
DROPPED_WITH_ARGUMENT = {"-o", "-MT", "-MF", "-MQ"}
DROPPED = {"-c", "-MD", "-MMD"}

# Qt's headers parse with libc++ 14 as they are; nothing needs defining for them.
EXTRA_FLAGS = ["-stdlib=libc++", "-fsyntax-only", "-Wno-unused-command-line-argument"]

C_SOURCES = {".c", ".cpp", ".h", ".hpp", ".mm"}
# This check's own tests plant what it looks for.
PLAIN_EXEMPT = ("tests/portable/",)
PLAIN_RULES = (
    (re.compile(r"(?<![\w./-])/bin/(true|false)\b"), "names {0}: macOS has it in /usr/bin only"),
    (re.compile(r"--remove-destination\b"), "uses {0}, which only GNU's cp has"),
)
PROC = re.compile(r"/proc/")
# Conditions whose branch macOS does not build, and those whose branch only macOS builds.
NOT_MAC = re.compile(r"^\s*#\s*(ifdef\s+(Q_OS_LINUX|__linux__)\b|ifndef\s+(Q_OS_MACOS|__APPLE__)\b"
                     r"|(el)?if\s+(defined\s*\(?\s*(Q_OS_LINUX|__linux__)\b"
                     r"|!\s*defined\s*\(?\s*(Q_OS_MACOS|__APPLE__)\b))")
ONLY_MAC = re.compile(r"^\s*#\s*(ifdef\s+(Q_OS_MACOS|__APPLE__)\b"
                      r"|(el)?if\s+defined\s*\(?\s*(Q_OS_MACOS|__APPLE__)\b)")


def relative(path):
    return pathlib.Path(path).resolve().relative_to(ROOT).as_posix()


def is_linux_only(relative_path):
    return relative_path.startswith(LINUX_ONLY) or relative_path.endswith(LINUX_ONLY_SUFFIX)


def is_portable(source):
    path = relative(source)
    if not path.startswith(tuple(folder + "/" for folder in PORTABLE_FOLDERS)):
        return False
    if is_linux_only(path) or path.startswith(MAC_SIDES):
        return False
    return source.suffix == ".cpp"


def compiler():
    for name in (os.environ.get("ORV_PORTABLE_CXX"), "clang++-14", "clang++"):
        if name and shutil.which(name):
            return shutil.which(name)
    sys.exit("check-portable: no clang++ found (scripts/install-deps.sh installs it)")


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


def entries(build_dir):
    """Each source built from ROOT, with its working folder and flags, once per set of flags."""
    seen = set()
    for entry in json.loads((build_dir / "compile_commands.json").read_text()):
        source = pathlib.Path(entry["file"]).resolve()
        if not source.is_relative_to(ROOT) or source.is_relative_to(build_dir):
            continue
        arguments = entry.get("arguments") or shlex.split(entry["command"])
        flags = tuple(portable_flags(arguments, source))
        # A source built by two targets with different flags is checked with each.
        if (source, flags) not in seen:
            seen.add((source, flags))
            yield source, entry["directory"], list(flags)


def mac_sides(built):
    """The macOS sides of the seams, each with the flags of a Linux side of the same folder."""
    siblings = {}
    for source, directory, flags in built:
        path = relative(source)
        for side in MAC_SIDES:
            linux_side = side.replace("/mac/", "/linux/")
            if path.startswith(linux_side):
                siblings.setdefault(side, (directory, flags))
    for side, (directory, flags) in sorted(siblings.items()):
        for source in sorted((ROOT / side).glob("*.cpp")):
            yield source, directory, flags


def jobs(build_dir, cxx):
    built = list(entries(build_dir))
    portable = [(s, d, f) for s, d, f in built if is_portable(s)]
    for source, directory, flags in portable:
        yield "libc++", source, directory, [cxx, *flags, *EXTRA_FLAGS, str(source)]
    for source, directory, flags in portable + list(mac_sides(built)):
        yield "Apple", source, directory, [cxx, *flags, *APPLE_FLAGS, *EXTRA_FLAGS, str(source)]


def apple_header_missing(errors):
    """The Apple header whose absence stopped the parse, or None when something else did."""
    match = re.search(r"fatal error: '([^']+)' file not found\n\s*#\s*(include|import)\s*<", errors)
    first_error = re.search(r"\berror: ", errors)
    if match and first_error.start() == match.start() + len("fatal "):
        return match.group(1)
    return None


def check(job):
    kind, source, directory, command = job
    result = subprocess.run(command, cwd=directory, capture_output=True, text=True)
    return kind, source, result.returncode, result.stderr


def code_only(text):
    """`text` with its comments blanked out (line breaks kept), string literals left alone."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            i = n if end < 0 else end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append("\n" * text.count("\n", i, end))
            i = end
        elif c == '"' or (c == "'" and not text[i - 1 : i].isalnum()):  # 30'000 is a number
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(text[i : j + 1])
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def unguarded_proc(text):
    """The line numbers of /proc/ that a macOS build compiles."""
    found = []
    branches = []  # per open #if: [is this branch macOS-free, did the #if name macOS alone]
    for number, line in enumerate(code_only(text).split("\n"), 1):
        directive = re.match(r"^\s*#\s*(\w+)", line)
        word = directive.group(1) if directive else ""
        if word in ("if", "ifdef", "ifndef"):
            branches.append([bool(NOT_MAC.match(line)), bool(ONLY_MAC.match(line))])
        elif word == "elif" and branches:
            branches[-1] = [bool(NOT_MAC.match(line)), bool(ONLY_MAC.match(line))]
        elif word == "else" and branches:
            branches[-1][0] = branches[-1][1]
        elif word == "endif" and branches:
            branches.pop()
        elif PROC.search(line) and not any(free for free, _ in branches):
            found.append(number)
    return found


def plain_problems(root):
    tests = root / "tests"
    for path in sorted(tests.rglob("*")):
        if not path.is_file():
            continue
        name = path.relative_to(root).as_posix()
        if is_linux_only(name) or name.startswith(PLAIN_EXEMPT):
            continue
        try:
            text = path.read_text(encoding="utf-8")
        except (UnicodeDecodeError, OSError):
            continue
        code = code_only(text) if path.suffix in C_SOURCES else text
        for number, line in enumerate(code.split("\n"), 1):
            for rule, what in PLAIN_RULES:
                match = rule.search(line)
                if match:
                    yield f"{name}:{number}: {what.format(match.group(0))}"
        if path.suffix in C_SOURCES:
            for number in unguarded_proc(text):
                yield (f"{name}:{number}: reads /proc/, which macOS does not have, outside a "
                       "branch macOS leaves out (ProcessProbe has both sides)")


def plain_check(root):
    problems = list(plain_problems(root))
    for problem in problems:
        print(f"check-portable: {problem}")
    return len(problems)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--plain":
        return 1 if plain_check(pathlib.Path(sys.argv[2]).resolve()) else 0
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    if sys.platform == "darwin":
        # The build itself has compiled every source for macOS, with Apple's headers.
        return 1 if plain_check(ROOT) else 0
    build_dir = pathlib.Path(sys.argv[1]).resolve()
    workers = int(sys.argv[2]) if len(sys.argv) > 2 else os.cpu_count()
    if not (build_dir / "compile_commands.json").exists():
        sys.exit(f"check-portable: {build_dir}/compile_commands.json is missing; build first")
    work = list(jobs(build_dir, compiler()))
    if not work:
        sys.exit("check-portable: no portable sources found in compile_commands.json")
    failed = plain_check(ROOT)
    counts = {"libc++": [0, 0], "Apple": [0, 0]}
    left_out = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        for kind, source, code, errors in pool.map(check, work):
            counts[kind][1] += 1
            if code == 0:
                counts[kind][0] += 1
                continue
            header = apple_header_missing(errors) if kind == "Apple" else None
            if header:
                left_out.append(f"{relative(source)} (<{header}>)")
                continue
            failed += 1
            pass_name = "with libc++" if kind == "libc++" else "as macOS compiles it"
            print(f"check-portable: {relative(source)} does not parse {pass_name}:")
            print(errors, end="")
    parsed, total = counts["libc++"]
    print(f"check-portable: {parsed} of {total} sources parse with clang and libc++")
    parsed, total = counts["Apple"]
    print(f"check-portable: {parsed} of {total} parse as macOS compiles them; "
          f"{len(left_out)} need Apple's own headers: {', '.join(sorted(set(left_out)))}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
