"""xlift, the sample recompiler: turns the sample game's program file into C sources.

    python3 -I xlift.py --program <game folder>/ORVANTA.PRG --out <folder>

Writes orv_program.h, orv_program.c (the string table, the globals and the entry) and one
recomp_NNNN.c per routine into the output folder; the runtime they call is in runtime/ next to
this file. Prints one line per file written; on a program it cannot translate it prints
"xlift: " and the reason on standard error and ends with status 1.
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import program as programs  # noqa: E402
import translate  # noqa: E402


def write(folder, name, text):
    path = os.path.join(folder, name)
    with open(path + ".tmp", "w", encoding="utf-8", newline="\n") as out:
        out.write(text)
    os.replace(path + ".tmp", path)


def main():
    parser = argparse.ArgumentParser(prog="xlift")
    parser.add_argument("--program", required=True)
    parser.add_argument("--out", required=True)
    options = parser.parse_args()
    origin = os.path.basename(options.program)
    try:
        program = programs.read(options.program)
        print(f"xlift: {origin} {program.version}: {len(program.routines)} routines, "
              f"{len(program.strings)} strings, {program.global_count} globals", flush=True)
        os.makedirs(options.out, exist_ok=True)
        write(options.out, "orv_program.h", translate.header_source(program))
        write(options.out, "orv_program.c", translate.program_source(program, origin))
        for routine in program.routines:
            source, count = translate.routine_source(program, routine, origin)
            name = f"recomp_{routine.index:04d}.c"
            write(options.out, name, source)
            print(f"xlift: {name} <- {routine.name} ({count} instructions)", flush=True)
    except (programs.ProgramError, OSError) as error:
        print(f"xlift: {error}", file=sys.stderr, flush=True)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
