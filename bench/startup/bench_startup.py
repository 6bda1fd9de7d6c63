#!/usr/bin/env python3
"""Start-up and build overhead of the staged application (offscreen platform).

startup_cpu_ratio: the CPU time the application spends (all its threads, not its children) from
its start to its first frame, against a bare Qt Quick window of the same size with a setup
pane's controls (bareframe). Both say it themselves at their first frame (the application with
QT_LOGGING_RULES=orvanta.startup.debug=true). The application runs from a copy of the staged
tree whose interpreter is a stand-in answering the status query ("not built") and whose compiler
(first cc on PATH) is a stand-in that succeeds.

build_overhead_ratio: the sample's "Download and Build" through the application (ORV_BUILD_NOW,
the real toolchain and compiler, a fresh ORV_HOME each time) until "@done" is in the install
log, against the floor: a bare window of the same size to its first frame, followed by the
install script run directly with the same arguments until it prints "@done".

Each ratio is the median of pairs (rounds) that alternate their order, after a warm-up round
that is not counted. ORV_BENCH_ROUNDS sets their number (15 unless set).
"""
import os
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time

STAGE = "@ORV_BENCH_STAGE@"
BAREFRAME = "@ORV_BENCH_BAREFRAME@"
ROUNDS = int(os.environ.get("ORV_BENCH_ROUNDS", "15"))
FIRST_FRAME = b"first frame after "
RESOURCES = os.path.join(STAGE, "share", "orvanta")


def isolated_environment(root, extra=None):
    env = dict(os.environ)
    for name in ("ORV_PLAY", "ORV_PLAY_NOW", "ORV_BUILD_NOW", "ORV_SNAPSHOT", "ORV_ISO", "ORV_PATCH",
                 "QT_LOGGING_RULES"):
        env.pop(name, None)
    for folder in ("home", "data", "state", "config", "runtime", "orv"):
        os.makedirs(os.path.join(root, folder), exist_ok=True)
    os.chmod(os.path.join(root, "runtime"), 0o700)
    env.update({
        "HOME": os.path.join(root, "home"),
        "XDG_DATA_HOME": os.path.join(root, "data"),
        "XDG_STATE_HOME": os.path.join(root, "state"),
        "XDG_CONFIG_HOME": os.path.join(root, "config"),
        "XDG_RUNTIME_DIR": os.path.join(root, "runtime"),
        "ORV_HOME": os.path.join(root, "orv"),
        "QT_QPA_PLATFORM": "offscreen",
    })
    env.update(extra or {})
    return env


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def until_line(command, env, stream, matches, failure):
    """Seconds from spawning `command` to the first line of its standard output or error
    (`stream`) that `matches`, and that line; exits with `failure` when none comes."""
    started = time.perf_counter()
    pipes = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, stream: subprocess.PIPE}
    process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, **pipes)
    try:
        for line in getattr(process, stream):
            if matches(line):
                return time.perf_counter() - started, line
        sys.exit(f"bench_startup: {failure}")
    finally:
        stop(process)


def first_frame(command, env):
    """Seconds from spawning `command` to its first frame, and the CPU milliseconds it says it
    spent until then."""
    seconds, line = until_line(command, env, "stderr", lambda line: FIRST_FRAME in line,
                               f"{command[0]} ended without a frame")
    return seconds, float(line.split(FIRST_FRAME)[1].split()[0])


def png_size(path):
    with open(path, "rb") as picture:
        header = picture.read(24)
    return struct.unpack(">II", header[16:24])


def stand_in_tree(root):
    """A copy of the staged application whose interpreter and compiler are stand-ins."""
    tree = os.path.join(root, "tree")
    os.makedirs(os.path.join(tree, "bin"))
    shutil.copy2(os.path.join(STAGE, "bin", "orvanta"), os.path.join(tree, "bin", "orvanta"))
    python = os.path.join(tree, "share", "orvanta", "toolchain", "python", "bin", "python3")
    os.makedirs(os.path.dirname(python))
    with open(python, "w") as script:
        script.write('#!/bin/sh\necho \'{"ready": false, "needs_disc": true, "stale": []}\'\n')
    compilers = os.path.join(root, "compilers")
    os.makedirs(compilers)
    with open(os.path.join(compilers, "cc"), "w") as script:
        script.write("#!/bin/sh\ncat >/dev/null\nexit 0\n")
    for script in (python, os.path.join(compilers, "cc")):
        os.chmod(script, 0o755)
    return os.path.join(tree, "bin", "orvanta"), compilers


def window_size(root):
    """The setup window's size in points on the pane a launch that is not built shows."""
    folder = os.path.join(root, "snapshots")
    os.makedirs(folder)
    env = isolated_environment(os.path.join(root, "snapshot-env"), {"ORV_SNAPSHOT": folder})
    subprocess.run([os.path.join(STAGE, "bin", "orvanta")], env=env, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=folder)
    # Snapshots are drawn at two pixels per point.
    return tuple(pixels // 2 for pixels in png_size(os.path.join(folder, "1-download.png")))


def alternating(round_, runs):
    """The round's runs, in their order or the reverse one (odd rounds)."""
    return runs if round_ % 2 == 0 else list(reversed(runs))


def bare_window(root, size, name):
    env = isolated_environment(os.path.join(root, name))
    return first_frame([BAREFRAME, str(size[0]), str(size[1])], env)


def startup(root, size):
    app, compilers = stand_in_tree(root)
    runs = {"app": [], "bare": []}

    def run_app(name):
        env = isolated_environment(os.path.join(root, name),
                                   {"PATH": compilers + os.pathsep + os.environ["PATH"],
                                    "QT_LOGGING_RULES": "orvanta.startup.debug=true"})
        return first_frame([app], env)

    for round_ in range(-1, ROUNDS):  # round -1: the warm-up, not counted
        results = {}
        for name, run in alternating(round_ + 1, [("app", run_app), ("bare", None)]):
            folder = f"{name}{round_ + 1}"
            results[name] = run(folder) if run else bare_window(root, size, folder)
        if round_ >= 0:
            for name in runs:
                runs[name].append(results[name])
    return runs["app"], runs["bare"]


def until_done_in_log(command, env, log):
    started = time.perf_counter()
    process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while process.poll() is None:
            try:
                with open(log, "rb") as text:
                    if b"\n@done" in text.read():
                        return time.perf_counter() - started
            except FileNotFoundError:
                pass
            time.sleep(0.002)
        sys.exit("bench_startup: the application ended before its build said @done")
    finally:
        stop(process)


def script_command(dest, mode="--download"):
    return [os.path.join(RESOURCES, "toolchain", "python", "bin", "python3"), "-I",
            os.path.join(RESOURCES, "source", "orv", "tools", "install", "install.py"),
            "--dest", dest, "--xlift", os.path.join(RESOURCES, "source", "xlift"),
            "--sdl-frameworks", os.path.join(STAGE, "lib", "orvanta"), mode]


def script_until_done(root, name, extra=None):
    folder = os.path.join(root, name)
    env = isolated_environment(folder, {"ORV_PGROUP": "1", "PYTHONUNBUFFERED": "1", **(extra or {})})
    seconds, _line = until_line(script_command(env["ORV_HOME"]), env, "stdout",
                                lambda line: line.startswith(b"@done"),
                                "the install script ended without @done")
    return seconds


def build_overhead(root, size):
    runs = {"app": [], "bare": [], "script": []}

    def run_app(name):
        folder = os.path.join(root, name)
        env = isolated_environment(folder, {"ORV_BUILD_NOW": "1"})
        log = os.path.join(folder, "state", "Orvanta", "install.log")
        return until_done_in_log([os.path.join(STAGE, "bin", "orvanta")], env, log)

    order = [("app", run_app), ("bare", lambda name: bare_window(root, size, name)[0]),
             ("script", lambda name: script_until_done(root, name))]
    for round_ in range(-1, ROUNDS):
        results = {name: run(f"build-{name}{round_ + 1}")
                   for name, run in alternating(round_ + 1, order)}
        if round_ >= 0:
            for name in runs:
                runs[name].append(results[name])
    return runs


def load_average():
    return os.getloadavg()[0]


def figure(name, values, target, form="{:.2f}"):
    print(f"{name} {form.format(statistics.median(values))} ({form.format(min(values))}–"
          f"{form.format(max(values))}) {target}  load {load_average():.2f}", flush=True)


def spread(name, values, form="{:.3f}"):
    print(f"  {name}: min {form.format(min(values))}, median {form.format(statistics.median(values))},"
          f" max {form.format(max(values))} ({len(values)})")


def main():
    with tempfile.TemporaryDirectory(prefix="bench_startup-") as root:
        size = window_size(root)
        app, bare = startup(root, size)
        print(f"first frame, window {size[0]}x{size[1]}, {ROUNDS} pairs:")
        spread("application, s", [seconds for seconds, _cpu in app])
        spread("bare window, s", [seconds for seconds, _cpu in bare])
        spread("application CPU, ms", [cpu for _seconds, cpu in app], "{:.1f}")
        spread("bare window CPU, ms", [cpu for _seconds, cpu in bare], "{:.1f}")
        figure("startup_cpu_ratio", [a[1] / b[1] for a, b in zip(app, bare)], "≤ 1.5")

        runs = build_overhead(root, size)
        print(f"sample download and build until @done, {ROUNDS} rounds:")
        spread("through the application, s", runs["app"])
        spread("bare window to its first frame, s", runs["bare"])
        spread("install script directly, s", runs["script"])
        figure("build_overhead_ratio",
               [a / (b + s) for a, b, s in zip(runs["app"], runs["bare"], runs["script"])], "≤ 1.05")


if __name__ == "__main__":
    main()
