#!/usr/bin/env python3
"""tarn_pretty must give back every corpus document with equal values."""
import json
import pathlib
import subprocess
import sys


def main():
    program, data = sys.argv[1], pathlib.Path(sys.argv[2])
    failures = 0
    for path in sorted(data.glob("*.json")):
        out = subprocess.run([program, str(path)], check=True, capture_output=True).stdout
        if json.loads(out) != json.loads(path.read_bytes()):
            print(f"{path.name}: values differ after reformatting")
            failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
