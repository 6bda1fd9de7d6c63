#!/usr/bin/env python3
"""Start-up and build overhead of the staged application (offscreen platform).

first_frame_ratio: from spawning the application to its first frame, against a bare Qt Quick
window of the same size with a setup pane's controls (bareframe). The application runs from a
copy of the staged tree whose interpreter is a stand-in answering the status query ("not
built") and whose compiler (first cc on PATH) is a stand-in that succeeds. A frame is seen on
the scene graph's render-loop timing messages.

build_overhead_ratio: the sample's "Download and Build" (ORV_BUILD_NOW, the real toolchain and
compiler, a fresh ORV_HOME each time) until "@done" is in the install log, against the install
script run directly with the same arguments until it prints "@done".

Each figure is the median of paired runs; the last two lines are the figures.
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
ROUNDS = int(os.environ.get("ORV_BENCH_ROUNDS", "5"))
FRAME_MESSAGE = b"Frame rendered"


def isolated_environment(root, extra=None):
    env = dict(os.environ)
    for name in ("ORV_PLAY", "ORV_PLAY_NOW", "ORV_BUILD_NOW", "ORV_SNAPSHOT", "ORV_ISO", "ORV_PATCH"):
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
        "QT_LOGGING_RULES": "qt.scenegraph.time.renderloop=true",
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
    (`stream`) that `matches`; exits with `failure` when none comes."""
    started = time.perf_counter()
    pipes = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, stream: subprocess.PIPE}
    process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, **pipes)
    try:
        for line in getattr(process, stream):
            if matches(line):
                return time.perf_counter() - started
        sys.exit(f"bench_startup: {failure}")
    finally:
        stop(process)


def until_first_frame(command, env):
    """Seconds from spawning `command` to its first rendered frame."""
    return until_line(command, env, "stderr", lambda line: FRAME_MESSAGE in line,
                      f"{command[0]} ended without a frame")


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


def first_frame_ratios(root):
    app, compilers = stand_in_tree(root)
    width, height = window_size(root)
    apps, bares, ratios = [], [], []
    for round_ in range(ROUNDS):
        env = isolated_environment(os.path.join(root, f"app{round_}"),
                                   {"PATH": compilers + os.pathsep + os.environ["PATH"]})
        apps.append(until_first_frame([app], env))
        env = isolated_environment(os.path.join(root, f"bare{round_}"))
        bares.append(until_first_frame([BAREFRAME, str(width), str(height)], env))
        ratios.append(apps[-1] / bares[-1])
    return apps, bares, ratios, (width, height)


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


def until_done_printed(command, env):
    return until_line(command, env, "stdout", lambda line: line.startswith(b"@done"),
                      "the install script ended without @done")


def build_overhead_ratios(root):
    resources = os.path.join(STAGE, "share", "orvanta")
    apps, directs, ratios = [], [], []
    for round_ in range(ROUNDS):
        folder = os.path.join(root, f"build-app{round_}")
        env = isolated_environment(folder, {"ORV_BUILD_NOW": "1"})
        log = os.path.join(folder, "state", "Orvanta", "install.log")
        apps.append(until_done_in_log([os.path.join(STAGE, "bin", "orvanta")], env, log))

        folder = os.path.join(root, f"build-direct{round_}")
        env = isolated_environment(folder, {"ORV_PGROUP": "1", "PYTHONUNBUFFERED": "1"})
        command = [os.path.join(resources, "toolchain", "python", "bin", "python3"), "-I",
                   os.path.join(resources, "source", "orv", "tools", "install", "install.py"),
                   "--dest", env["ORV_HOME"], "--xlift", os.path.join(resources, "source", "xlift"),
                   "--sdl-frameworks", os.path.join(STAGE, "lib", "orvanta"), "--download"]
        directs.append(until_done_printed(command, env))
        ratios.append(apps[-1] / directs[-1])
    return apps, directs, ratios


def spread(name, values):
    print(f"{name} over {len(values)} runs: min {min(values):.3f}, "
          f"median {statistics.median(values):.3f}, max {max(values):.3f}")


def main():
    with tempfile.TemporaryDirectory(prefix="bench_startup-") as root:
        apps, bares, frame_ratios, size = first_frame_ratios(root)
        built, direct, build_ratios = build_overhead_ratios(root)
    print(f"first frame, window {size[0]}x{size[1]}:")
    spread("  application (s)", apps)
    spread("  bare window (s)", bares)
    spread("  first_frame_ratio", frame_ratios)
    print("sample download and build until @done:")
    spread("  through the application (s)", built)
    spread("  install script directly (s)", direct)
    spread("  build_overhead_ratio", build_ratios)
    print(f"first_frame_ratio: {statistics.median(frame_ratios):.2f}")
    print(f"build_overhead_ratio: {statistics.median(build_ratios):.2f}")


if __name__ == "__main__":
    main()
