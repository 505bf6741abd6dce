#!/usr/bin/python3
"""Zone transfers of a zone of BENCH_RECORDS names (default 100,000 A
records), out and in, Orvanel against nsd, on loopback:

- out, kdig: kdig reads the whole zone by AXFR from Orvanel as primary and
  from nsd as primary; the time kdig takes, start to exit, its count of
  records checked;
- out, nsd: a second nsd as secondary of Orvanel, and of the first nsd;
  the time from the start of its process until it answers the zone's
  last name;
- in: Orvanel as secondary of nsd, against the same second nsd as
  secondary of nsd (the figure of the row above).

    bench/xfr_bench.py [path/to/orvanel]      # as root: nsd binds port 53

Each figure is the median of BENCH_ROUNDS (default 3) rounds. Measure a
release build; a sanitizer build is several times slower. Environment:
BENCH_RECORDS, BENCH_ROUNDS, BENCH_TIMEOUT (seconds per transfer, 300).
"""

import os
import re
import statistics
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
import recursion_peers as rp  # noqa: E402
from orvanel_harness import Server, crlf  # noqa: E402
from xfr_peers import NSDSecondary  # noqa: E402

RECORDS = int(os.environ.get("BENCH_RECORDS", "100000"))
ROUNDS = int(os.environ.get("BENCH_ROUNDS", "3"))
TIMEOUT = float(os.environ.get("BENCH_TIMEOUT", "300"))
PRIMARY = "127.0.53.80"
SECONDARY = "127.0.53.81"
ZONE = "bench.test."


def host(i):
    return "h%07d.bench.test." % i, "10.%d.%d.%d" % (i >> 16 & 255, i >> 8 & 255, i & 255)


def perm_lines():
    yield "bench.test. 3600 SOA ns.bench.test. admin.bench.test. 1 3600 600 1209600 60"
    yield "bench.test. 3600 NS ns.bench.test."
    yield "ns.bench.test. 3600 A %s" % PRIMARY
    for i in range(RECORDS):
        name, address = host(i)
        yield "%s 3600 A %s" % (name, address)


def zone_file():
    return "".join(line + "\n" for line in perm_lines())


def axfr_seconds(address, port):
    """kdig reads the whole zone; seconds from its start to its exit."""
    start = time.monotonic()
    p = subprocess.run(["kdig", "@" + address, "-p", str(port), "+tcp", "+noall", "+stats", "-t", "AXFR", ZONE],
                       capture_output=True, text=True, timeout=TIMEOUT)
    elapsed = time.monotonic() - start
    got = re.search(r"(\d+) records\)", p.stdout)
    if p.returncode != 0 or not got or int(got.group(1)) != RECORDS + 4:
        raise AssertionError("kdig from %s:%d: %s%s" % (address, port, p.stdout[-500:], p.stderr[-500:]))
    return elapsed


def answers(address, port, name):
    p = subprocess.run(["dig", "@" + address, "-p", str(port), "+norec", "+tries=1", "+time=1", "+short",
                        "-t", "A", "-q", name], capture_output=True, text=True, timeout=30)
    # dig writes its failures to standard output too: only an address counts.
    return p.returncode == 0 and re.fullmatch(r"\d+\.\d+\.\d+\.\d+", p.stdout.strip()) is not None


def until_answered(address, port, name, start):
    while time.monotonic() - start < TIMEOUT:
        if answers(address, port, name):
            return time.monotonic() - start
        time.sleep(0.02)
    raise AssertionError("%s never answered %s" % (address, name))


class NSDPrimary(rp.NSD):
    def command(self):
        cmd = super().command()
        with open(cmd[-1]) as f:
            conf = f.read().rstrip("\n").splitlines()
        conf += ["    provide-xfr: 127.0.0.0/8 NOKEY"]
        self.write("nsd.conf", "\n".join(conf) + "\n")
        return cmd


def start_unwaited(peer):
    """Starts the peer's process without the harness's readiness polls,
    which sleep 0.2 s between tries: the caller polls as finely as for
    Orvanel."""
    if rp.port_in_use(peer.address):
        raise AssertionError("%s:53 is already in use" % peer.address)
    cmd = peer.command()
    with open(peer.log_path, "wb") as log:
        peer.proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                     cwd=peer.dir)


def nsd_copy_seconds(primary, port, last):
    """A second nsd copies the zone from primary:port; seconds until it answers `last`."""
    copy = NSDSecondary(SECONDARY, ZONE, primary, port)
    start = time.monotonic()
    start_unwaited(copy)
    try:
        return until_answered(SECONDARY, 53, last, start)
    finally:
        copy.cleanup()


def main():
    if len(sys.argv) > 1:
        os.environ["ORVANEL_BIN"] = os.path.abspath(sys.argv[1])
    last, _ = host(RECORDS - 1)
    rows = {}
    nsd = NSDPrimary(PRIMARY, {ZONE: zone_file()})
    nsd.start()
    try:
        own = Server(files={"named.perm": crlf(perm_lines())}, settings=["NAME: ns.bench.test"],
                     args=("--headless", "--quiet"))
        own.start(wait_for=None)
        try:
            until_answered("127.0.0.1", own.port, last, time.monotonic())
            rows["out, kdig receiving"] = ([axfr_seconds("127.0.0.1", own.port) for _ in range(ROUNDS)],
                                           [axfr_seconds(PRIMARY, 53) for _ in range(ROUNDS)])
            rows["out, nsd receiving"] = ([nsd_copy_seconds("127.0.0.1", own.port, last) for _ in range(ROUNDS)],
                                          [nsd_copy_seconds(PRIMARY, 53, last) for _ in range(ROUNDS)])
        finally:
            own.stop()
            own.cleanup()
        orvanel_in = []
        for _ in range(ROUNDS):
            sec = Server(files={"named.perm": crlf([
                "bench.test. 3600 SOA ns.bench.test. admin.bench.test. 0 3600 600 1209600 60",
                "ns.bench.test. 3600 A %s" % PRIMARY])}, settings=["NAME: ns2.bench.test"],
                args=("--headless", "--quiet"))
            start = time.monotonic()
            sec.start(wait_for=None)
            try:
                orvanel_in.append(until_answered("127.0.0.1", sec.port, last, start))
            finally:
                sec.stop()
                sec.cleanup()
        rows["in, from nsd"] = (orvanel_in, rows["out, nsd receiving"][1])
    finally:
        nsd.cleanup()
    print("Zone transfer of %d records, median of %d rounds (seconds)\n" % (RECORDS, ROUNDS))
    print("| direction | orvanel | nsd | orvanel / nsd |")
    print("|---|---|---|---|")
    for direction, (ours, theirs) in rows.items():
        a, b = statistics.median(ours), statistics.median(theirs)
        print("| %s | %.3f | %.3f | %.2f |" % (direction, a, b, a / b if b else float("nan")))


if __name__ == "__main__":
    main()
