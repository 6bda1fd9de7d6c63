#!/usr/bin/env python3
"""Second launch hand-off: from starting a launch for a home that already has a running
application until that application has brought its window to the front (it says "relaunched:
window in front"), without a session bus (the local socket) and with one. Most of it is the
second process's own start.

handoff_ms.socket, handoff_ms.bus: the median of the runs, after a warm-up run that is not
counted. Usage: bench_handoff [staged orvanta] [runs (ORV_BENCH_ROUNDS, else 15)]
"""
import os
import queue
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

APP = sys.argv[1] if len(sys.argv) > 1 else "@ORV_STAGE_BIN@/orvanta"
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else int(os.environ.get("ORV_BENCH_ROUNDS", "15"))
RAISED = b"relaunched: window in front"


def environment(root, bus):
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "ORV_PLAY", "ORV_PLAY_NOW", "ORV_BUILD_NOW",
                 "ORV_SNAPSHOT", "ORV_ISO", "ORV_PATCH"):
        env.pop(name, None)
    runtime = os.path.join(root, "runtime")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    env.update({
        "QT_QPA_PLATFORM": "offscreen",
        "ORV_HOME": os.path.join(root, "home"),
        "XDG_RUNTIME_DIR": runtime,
        "XDG_DATA_HOME": os.path.join(root, "data"),
        "XDG_STATE_HOME": os.path.join(root, "state"),
        "QT_LOGGING_RULES": "orvanta.instance.debug=true",
        "DBUS_SESSION_BUS_ADDRESS": bus or "unix:path=" + os.path.join(root, "no-bus"),
    })
    return env


def read_lines(stream, into):
    for line in stream:
        into.put((time.perf_counter(), line))


def wait_for(lines, pattern, timeout=30):
    """The moment the next line holding `pattern` was read."""
    deadline = time.perf_counter() + timeout
    while True:
        moment, line = lines.get(timeout=max(0.001, deadline - time.perf_counter()))
        if pattern in line:
            return moment


def measure(name, bus):
    with tempfile.TemporaryDirectory(prefix="bench_handoff-") as root:
        env = environment(root, bus)
        first = subprocess.Popen([APP], env=env, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        lines = queue.Queue()
        threading.Thread(target=read_lines, args=(first.stderr, lines), daemon=True).start()
        times = []
        try:
            wait_for(lines, b"launch sequence done")
            for run in range(RUNS + 1):  # the first is a warm-up
                started = time.perf_counter()
                second = subprocess.Popen([APP], env=env, stdin=subprocess.DEVNULL,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                raised = wait_for(lines, RAISED)
                second.wait(30)
                if run > 0:
                    times.append((raised - started) * 1000)
        finally:
            first.terminate()
            first.wait(10)
    print(f"handoff_ms.{name} {statistics.median(times):.1f} ({min(times):.1f}–{max(times):.1f}) "
          f"≤ 80 on a quiet machine  load {os.getloadavg()[0]:.2f}", flush=True)


def main():
    measure("socket", None)
    daemon = shutil.which("dbus-daemon")
    if not daemon:
        print("handoff_ms.bus (not measured: no dbus-daemon) ≤ 80 on a quiet machine")
        return
    started = subprocess.run([daemon, "--session", "--fork", "--print-address=1", "--print-pid=1",
                              "--nopidfile"], capture_output=True, text=True, check=True)
    address, pid = started.stdout.split("\n")[:2]
    try:
        measure("bus", address)
    finally:
        os.kill(int(pid), 15)


if __name__ == "__main__":
    main()
