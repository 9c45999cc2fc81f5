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


# Type descriptors that clang's function sanitizer emits for the function
# types it checks; they exist only in sanitizer builds.
SANITIZER_PREFIXES = ("_ZTIF", "_ZTSF")


def main():
    library, listing = sys.argv[1], sys.argv[2]
    sanitized = "--sanitized" in sys.argv[3:]
    with open(listing) as f:
        wanted = {l.strip() for l in f if l.strip() and not l.startswith("#")}
    found = {name for name in exported(library)
             if not (sanitized and name.startswith(SANITIZER_PREFIXES))}
    extra, missing = sorted(found - wanted), sorted(wanted - found)
    for name in extra:
        print(f"exported but not documented: {name}")
    for name in missing:
        print(f"documented but not exported: {name}")
    return 1 if extra or missing else 0


if __name__ == "__main__":
    sys.exit(main())
