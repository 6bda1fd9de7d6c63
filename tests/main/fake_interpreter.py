#!/usr/bin/python3
# Stands in for the shipped interpreter running the install script. Every call is noted in
# $FIXTURE_CALLS. "--status" answers from what is on disk. A build leads its own process group
# when ORV_PGROUP says so, notes its process ids in $FIXTURE_PIDS, prints protocol lines and
# output (also copied to $FIXTURE_OUTPUT), and then, as $FIXTURE_BUILD says: "ok" (the default)
# places the fixture game library and ends with 0; "hang" waits with a child until it is ended.
# With $FIXTURE_GATE set, a build that ends well first waits until that file exists.
import json
import os
import shutil
import subprocess
import sys
import time

arguments = sys.argv[1:]
home = os.environ["ORV_HOME"]
library = os.path.join(home, "build", "host", "liborv.dylib")


def note(path_variable, text):
    path = os.environ.get(path_variable)
    if path:
        with open(path, "a") as f:
            f.write(text + "\n")


note("FIXTURE_CALLS", "\t".join(arguments))

if "--status" in arguments:
    ready = os.path.exists(library)
    print("checking the build folder")
    print(json.dumps({"ready": ready, "stale": [], "needs_disc": not ready}))
    sys.exit(0)

if os.environ.get("ORV_PGROUP") == "1":
    os.setpgid(0, 0)

output = os.environ.get("FIXTURE_OUTPUT")
copy = open(output, "wb") if output else None


def say(data):
    sys.stdout.buffer.write(data)
    sys.stdout.buffer.flush()
    if copy:
        copy.write(data)
        copy.flush()


say(b"@step 1 2 Unpacking the disc image\n")
say(b"[1/2] unpacking \xff\xfe odd bytes\r\n")
say(b"@progress 0.5\n")

if os.environ.get("FIXTURE_BUILD") == "hang":
    child = subprocess.Popen(["sleep", "300"])
    note("FIXTURE_PIDS", "%d %d" % (os.getpid(), child.pid))
    time.sleep(300)
    sys.exit(1)

gate = os.environ.get("FIXTURE_GATE")
while gate and not os.path.exists(gate):
    time.sleep(0.01)

say(b"@step 2 2 Building the game\n")
os.makedirs(os.path.dirname(library), exist_ok=True)
shutil.copyfile(os.environ["ORV_FIXTURE_GAME"], library)
say("[2/2] linked liborv \u2713\n".encode())
say(b"@done\n")
say(b"no line feed at the end")
sys.exit(0)
