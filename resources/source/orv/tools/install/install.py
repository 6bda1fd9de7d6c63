"""Placeholder install script: reports an unbuilt game until the real toolchain lands."""
import json
import sys

if "--status" in sys.argv:
    print(json.dumps({"ready": False, "stale": [], "needs_disc": True}))
    sys.exit(0)
print("@error The build toolchain is not part of this build yet.", flush=True)
sys.exit(1)
