#!/usr/bin/env python3
"""Fail unless a shared library defines exactly the dynamic symbols listed."""
import subprocess
import sys


def exported(library):
    out = subprocess.run(["nm", "-D", "--defined-only", library],
                         check=True, capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] in "TtWwDdBbRrVviu":
            names.add(parts[2].split("@")[0])
    return names


def main():
    library, listing = sys.argv[1], sys.argv[2]
    with open(listing) as f:
        wanted = {l.strip() for l in f if l.strip() and not l.startswith("#")}
    found = exported(library)
    extra, missing = sorted(found - wanted), sorted(wanted - found)
    for name in extra:
        print(f"exported but not documented: {name}")
    for name in missing:
        print(f"documented but not exported: {name}")
    return 1 if extra or missing else 0


if __name__ == "__main__":
    sys.exit(main())
