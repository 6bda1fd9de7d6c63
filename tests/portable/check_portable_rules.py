#!/usr/bin/env python3
"""check-portable's rules, each against a planted file in a tree of its own.

Usage: check_portable_rules.py PATH/TO/check-portable.py
"""

import pathlib
import runpy
import sys
import tempfile
import types
import unittest

# The texts the plain check objects to, put together here so that this file holds none of them.
BIN_TRUE, BIN_FALSE = "/bin/" + "true", "/bin/" + "false"
GNU_CP_OPTION = "--remove-" + "destination"

# name, file in tests/, its text, whether the plain check must object
PLANTED = [
    ("true from /bin in a test", "main/tst_x.cpp", f'QProcess::execute("{BIN_TRUE}");\n', True),
    ("false from /bin in a fixture", "fixtures/x.sh", f"#!/bin/sh\nexec {BIN_FALSE}\n", True),
    ("/usr/bin/true", "main/tst_x.cpp", 'QProcess::execute("/usr/bin/true");\n', False),
    ("true from /bin in a comment", "main/tst_x.cpp", f"// not {BIN_TRUE}: it is not on macOS\n",
     False),
    ("GNU cp's option", "support/x.cpp", f'args << "{GNU_CP_OPTION}";\n', True),
    ("/proc/ unguarded", "setup/tst_x.cpp", 'QFile f("/proc/self/stat");\n', True),
    ("/proc/ after a mac branch that returns", "setup/tst_x.cpp",
     '#ifdef Q_OS_MACOS\nreturn 0;\n#endif\nQFile f("/proc/self/stat");\n', True),
    ("/proc/ in the #else of Q_OS_MACOS", "setup/tst_x.cpp",
     '#ifdef Q_OS_MACOS\nf("/dev/fd");\n#else\nf("/proc/self/fd");\n#endif\n', False),
    ("/proc/ under #ifndef Q_OS_MACOS", "setup/tst_x.cpp",
     '#ifndef Q_OS_MACOS\nf("/proc/self/fd");\n#endif\n', False),
    ("/proc/ under #ifdef Q_OS_LINUX, nested", "setup/tst_x.cpp",
     '#ifdef Q_OS_LINUX\n#if X\nf("/proc/1/stat");\n#endif\n#endif\n', False),
    ("/proc/ in the #else of Q_OS_LINUX", "setup/tst_x.cpp",
     '#ifdef Q_OS_LINUX\nf(1);\n#else\nf("/proc/1/stat");\n#endif\n', True),
    ("/proc/ in a block comment", "setup/tst_x.cpp", '/* reads /proc/self\n  on Linux */\n', False),
    ("true from /bin in a Linux-only test", "main/tst_desktopfiles.cpp", f'"{BIN_TRUE}"\n', False),
]

# clang's complaint, and the Apple header it names when it is only that header's absence
STDERR = [
    ("a framework's header", "x.cpp:5:10: fatal error: 'CoreFoundation/CoreFoundation.h' file not "
     "found\n#include <CoreFoundation/CoreFoundation.h>\n         ^~~~\n1 error generated.\n",
     "CoreFoundation/CoreFoundation.h"),
    ("an error before it", "x.cpp:3:1: error: unknown type name 'foo'\nfoo x;\n^\nx.cpp:5:10: "
     "fatal error: 'mach/mach.h' file not found\n#include <mach/mach.h>\n", None),
    ("a header of our own", "x.cpp:5:10: fatal error: 'process/Missing.h' file not found\n"
     "#include \"process/Missing.h\"\n", None),
    ("a Linux header", "sys/inotify.h:1:2: error: \"<sys/inotify.h> is Linux's own\"\n", None),
]


def load(path):
    return types.SimpleNamespace(**runpy.run_path(path, run_name="check_portable"))


class Rules(unittest.TestCase):
    def test_planted_files(self):
        for name, where, text, objects in PLANTED:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                planted = pathlib.Path(root, "tests", where)
                planted.parent.mkdir(parents=True)
                planted.write_text(text)
                problems = list(CHECK.plain_problems(pathlib.Path(root)))
                self.assertEqual(bool(problems), objects, problems)

    def test_apple_headers_left_out(self):
        for name, errors, header in STDERR:
            with self.subTest(name):
                self.assertEqual(CHECK.apple_header_missing(errors), header)


if __name__ == "__main__":
    CHECK = load(sys.argv.pop(1))
    unittest.main()
