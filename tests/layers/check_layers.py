#!/usr/bin/env python3
"""The structure drawing of src/: which folder includes which, and the check
that the layers hold. Each folder has a level; an include from a folder to
one of a higher level runs upwards. The base and the wire-and-store layer
include nothing above themselves, and no other upward arrow may appear
beyond the two known ones (the DHCP and DNS engines reach the server's state).

Usage: check_layers.py [SRC]    prints the drawing; exit status 1 on a breach.
"""
import collections
import os
import re
import sys

LEVEL = {
    "base": 0,
    "dns": 1,
    "stats": 1,  # the counters: plain storage the engines increment
    "dhcp": 2,
    "resolver": 3,
    "server": 4,
    "editor": 5,
    "lookup": 5,
    "app": 6,
    "controls": 7,
    "ui": 7,  # src/ui and every */ui
    "main": 8,
}
# Arrows that run upwards by design: the engines act on the one server state.
KNOWN_UPWARDS = {("dhcp", "server"), ("resolver", "server")}
SEALED = {"base", "dns", "stats"}  # may include nothing above themselves


def folder(path):
    parts = path.split("/")
    if len(parts) == 1:
        return "main"
    if len(parts) > 2 and parts[1] == "ui":
        return parts[0] + "/ui"
    return parts[0]


def level(f):
    return LEVEL["ui"] if f.endswith("/ui") else LEVEL[f]


def arrows(src):
    found = collections.Counter()
    for d, _, files in os.walk(src):
        for n in files:
            if not n.endswith((".h", ".cpp")):
                continue
            here = folder(os.path.relpath(os.path.join(d, n), src))
            with open(os.path.join(d, n), encoding="utf-8") as f:
                text = f.read()
            for inc in re.findall(r'^\s*#\s*include\s+"([^"]+/[^"]+)"', text, re.M):
                there = folder(inc)
                if there != here:
                    found[(here, there)] += 1
    return found


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "src")
    found = arrows(src)
    breaches = []
    for (here, there), n in sorted(found.items(), key=lambda a: (level(a[0][0]), a[0])):
        if here not in LEVEL and not here.endswith("/ui") or there not in LEVEL and not there.endswith("/ui"):
            breaches.append(f"{here} -> {there}: a folder without a level")
            continue
        up = level(there) > level(here)
        mark = ""
        if up:
            mark = "  (up, known)" if (here, there) in KNOWN_UPWARDS else "  UP"
            if here in SEALED or (here, there) not in KNOWN_UPWARDS:
                breaches.append(f"{here} -> {there}: {n} include(s) run upwards")
        print(f"{here:10} -> {there:10} {n:3}{mark}")
    ups = sum(1 for (h, t) in found if level(t) > level(h))
    print(f"{len(found)} arrows, {ups} upwards")
    for b in breaches:
        print("breach:", b)
    return 1 if breaches else 0


if __name__ == "__main__":
    sys.exit(main())
