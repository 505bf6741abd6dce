#!/usr/bin/env python3
"""The end-to-end scripts run side by side, and their peers listen on fixed
loopback addresses, each named by a constant at the top of its script
(`UNBOUND = "127.0.53.30"`, or a prefix such as `"127.0.62."`). Two scripts
that pick the same address take it from each other: this fails when one
address, or an address under another script's prefix, is named twice."""
import glob
import os
import re
import sys

here = os.path.dirname(os.path.abspath(__file__))
OWN = ("127.0.0.1", "127.0.0.2")  # each Orvanel's own, on a free port
claims = []  # (address or prefix, script, constant)
for path in sorted(glob.glob(os.path.join(here, "*.py"))):
    with open(path, encoding="utf-8") as f:
        for name, address in re.findall(r'^([A-Z][A-Z0-9_]*) = "(127\.[0-9.]+)"', f.read(), re.M):
            if address not in OWN:
                claims.append((address, os.path.basename(path), name))


def overlap(a, b):
    if a.endswith(".") or b.endswith("."):
        return a.startswith(b) or b.startswith(a)
    return a == b


clashes = [(a, b) for i, a in enumerate(claims) for b in claims[i + 1:] if a[1] != b[1] and overlap(a[0], b[0])]
for a, b in clashes:
    print(f"{a[0]} ({a[1]} {a[2]}) and {b[0]} ({b[1]} {b[2]}) are the same address")
print(f"{len(claims)} peer addresses, {len(clashes)} shared")
sys.exit(1 if clashes else 0)
