"""The install script of Orvanta's sample toolchain: how to run it is in orv_install.py, its body.

The interpreter compiles the file it is started with at every start, while a module it imports
comes from the bytecode in __pycache__: the application's build (the Debian package: its
installation) compiles the body there with the shipped interpreter, checked against the source's
hash on every import, so the status query that every launch waits for does not compile a
thousand lines first. Bytecode that does not match (another interpreter, a changed source) is not
used; nothing is written into the application. The script's own folder goes first on the module
path: an interpreter's own module folders may hold a module of the body's name.
"""
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from orv_install import main  # noqa: E402  (the path above finds it)

if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
