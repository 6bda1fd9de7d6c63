#!/usr/bin/env python3
"""The sample game's build and its rebuild with nothing changed, through the staged install script
and the real compiler (the first cc on PATH, behind a stand-in that counts its compiles).

Each round builds a fresh destination from the sample files, then builds it again from the same
files, as `--setup` on a built game does. rebuild_compiles is the number of compiles (compiler
runs with -c) in that second build: with the store of compiled objects, none. The times of both
builds are printed above it, for the record.

The last line is the figure: name, median, (min–max) over the rounds, target.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

STAGE = "@ORV_BENCH_STAGE@"
RESOURCES = os.path.join(STAGE, "share", "orvanta")
ROUNDS = int(os.environ.get("ORV_BENCH_ROUNDS", "5"))


def counting_compiler(folder, log):
    """A cc in `folder` that notes each compile in `log` and runs the real compiler."""
    real = shutil.which("cc")
    if not real:
        sys.exit("bench_rebuild: no C compiler (cc) on PATH")
    wrapper = os.path.join(folder, "cc")
    with open(wrapper, "w") as out:
        out.write(f'#!/bin/sh\ncase " $* " in *" -c "*) echo compile >> "{log}";; esac\n'
                  f'exec "{real}" "$@"\n')
    os.chmod(wrapper, 0o755)


def build(dest, env, log):
    """Seconds the install script takes to build `dest` from the sample files, and its compiles."""
    open(log, "w").close()
    samples = os.path.join(RESOURCES, "samples")
    command = [os.path.join(RESOURCES, "toolchain", "python", "bin", "python3"), "-I",
               os.path.join(RESOURCES, "source", "orv", "tools", "install", "install.py"),
               "--dest", dest, "--xlift", os.path.join(RESOURCES, "source", "xlift"),
               "--sdl-frameworks", os.path.join(STAGE, "lib", "orvanta"),
               "--iso", os.path.join(samples, "ORVDISC.ISO"),
               "--patch", os.path.join(samples, "orvanta20patch.zip")]
    started = time.perf_counter()
    result = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, capture_output=True)
    seconds = time.perf_counter() - started
    if result.returncode != 0 or not result.stdout.rstrip().endswith(b"@done"):
        sys.exit("bench_rebuild: the build failed:\n" + result.stdout.decode(errors="replace"))
    with open(log) as compiles:
        return seconds, len(compiles.readlines())


def spread(name, values, places):
    print(f"{name} over {len(values)} rounds: min {min(values):.{places}f}, "
          f"median {statistics.median(values):.{places}f}, max {max(values):.{places}f}")


def main():
    full, again, compiles, rebuild_compiles = [], [], [], []
    with tempfile.TemporaryDirectory(prefix="bench_rebuild-") as root:
        log = os.path.join(root, "compiles")
        counting_compiler(root, log)
        env = dict(os.environ, PATH=root + os.pathsep + os.environ.get("PATH", ""),
                   ORV_PGROUP="1", LANG="C.UTF-8")
        for name in ("LANGUAGE", "LC_ALL", "LC_MESSAGES"):
            env.pop(name, None)
        for round_ in range(ROUNDS):
            dest = os.path.join(root, f"home{round_}")
            seconds, count = build(dest, env, log)
            full.append(seconds)
            compiles.append(count)
            seconds, count = build(dest, env, log)
            again.append(seconds)
            rebuild_compiles.append(count)
    print(f"sample build and rebuild with nothing changed (load average "
          f"{os.getloadavg()[0]:.2f}, {os.cpu_count()} processors):")
    spread("  full build (s)", full, 3)
    spread("  compiles in the full build", compiles, 0)
    spread("  rebuild (s)", again, 3)
    print(f"rebuild_compiles {statistics.median(rebuild_compiles):g} "
          f"({min(rebuild_compiles)}–{max(rebuild_compiles)}) 0")


if __name__ == "__main__":
    main()
