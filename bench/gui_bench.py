#!/usr/bin/python3
"""DNS throughput with the main window open against headless, in the same
run under the same load: a hosts file of names on loopback, dnsperf pinned
to other cores than the server. The windowed program runs in a private X
session (Xvfb, openbox, trayer) with its window shown, first with the
activity log showing (every query adds log lines), then with the lease list
showing, then with the statistics window open over it as well (redrawn
once a second). All write their log lines to standard output (to /dev/null), so
the difference is what the window costs.

    bench/gui_bench.py [path/to/orvanel]

Environment: BENCH_SECONDS (default 10), BENCH_ROUNDS (default 2),
BENCH_NAMES (default 10000), BENCH_CLIENTS (10), BENCH_OUTSTANDING (100).
"""

import datetime
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
from gui_session import GuiSession, wait_until  # noqa: E402
from orvanel_harness import crlf, free_udp_port, test_root  # noqa: E402

SECONDS = int(os.environ.get("BENCH_SECONDS", "10"))
ROUNDS = int(os.environ.get("BENCH_ROUNDS", "2"))
NAMES = int(os.environ.get("BENCH_NAMES", "10000"))
CLIENTS = os.environ.get("BENCH_CLIENTS", "10")
OUTSTANDING = os.environ.get("BENCH_OUTSTANDING", "100")


def cpus():
    n = os.cpu_count() or 1
    if n >= 4:
        return "1", "2-3"
    if n >= 2:
        return "0", "1"
    return "0", "0"


def folder():
    d = tempfile.mkdtemp(prefix="orvanel-guibench-")
    with open(os.path.join(d, "hosts"), "w") as f:
        for i in range(NAMES):
            f.write("10.%d.%d.%d host%05d.bench.example\n" % (i >> 16 & 255, i >> 8 & 255, i & 255, i))
    expires = (datetime.datetime.now() + datetime.timedelta(days=1)).strftime("%Y-%m-%d %H:%M:%S")
    leases = ["; Orvanel - DHCP Leases"] + ["pc%02d.lan.example. 192.168.1.%d 0A0B0C0D%04X %s" % (i, 10 + i, i, expires)
                                           for i in range(40)]
    files = {"named.root": test_root(), "dhcp.dat": crlf(leases),
             "orvanel.ini": crlf(["DNSBind: 127.0.0.1", "Hosts: " + os.path.join(d, "hosts")])}
    for name, text in files.items():
        with open(os.path.join(d, name), "w", newline="") as f:
            f.write(text)
    import random
    rng = random.Random(1)
    with open(os.path.join(d, "queries"), "w") as f:
        for _ in range(20000):
            f.write("host%05d.bench.example A\n" % rng.randrange(NAMES))
    return d


def answers(port):
    p = subprocess.run(["dig", "@127.0.0.1", "-p", str(port), "+tries=1", "+time=1", "+short",
                        "host%05d.bench.example" % (NAMES - 1), "A"], capture_output=True, text=True, timeout=30)
    return p.stdout.strip() != ""


def dnsperf(port, queries, client_cpus):
    p = subprocess.run(["taskset", "-c", client_cpus, "dnsperf", "-s", "127.0.0.1", "-p", str(port), "-d", queries,
                        "-l", str(SECONDS), "-c", CLIENTS, "-q", OUTSTANDING, "-T", "2"],
                       capture_output=True, text=True, timeout=SECONDS + 60)
    m = re.search(r"Queries per second:\s+([\d.]+)", p.stdout)
    lost = re.search(r"Queries lost:\s+(\d+)", p.stdout)
    if not m:
        raise RuntimeError("dnsperf said:\n" + p.stdout + p.stderr)
    return float(m.group(1)), int(lost.group(1)) if lost else 0


def stop(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(timeout=10)


def main():
    binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                             os.environ.get("ORVANEL_BIN", os.path.join(here, "..", "build", "src", "orvanel")))
    server_cpu, client_cpus = cpus()
    d = folder()
    queries = os.path.join(d, "queries")
    results = {"headless": [], "window, log list": [], "window, lease list": [], "window, statistics": []}
    try:
        with GuiSession() as s:
            for _ in range(ROUNDS):
                port = free_udp_port()
                headless = subprocess.Popen(["taskset", "-c", server_cpu, binary, "--headless", "--dir", d,
                                             "--dns-port", str(port)], stdin=subprocess.DEVNULL,
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                try:
                    wait_until("the headless server", lambda: answers(port), 60)
                    results["headless"].append(dnsperf(port, queries, client_cpus))
                finally:
                    stop(headless)

                port = free_udp_port()
                env = s.env()
                windowed = subprocess.Popen(["taskset", "-c", server_cpu, binary, "--dir", d, "--dns-port", str(port)],
                                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL, env=env)
                try:
                    wait_until("the windowed server", lambda: answers(port), 60)
                    s.click_tray_icon(1)
                    window = s.wait_window("Orvanel")
                    results["window, log list"].append(dnsperf(port, queries, client_cpus))
                    s.key(window, "alt+v", "l")
                    time.sleep(0.5)
                    results["window, lease list"].append(dnsperf(port, queries, client_cpus))
                    s.key(window, "alt+v", "s")
                    s.wait_window("Orvanel - Statistics")
                    results["window, statistics"].append(dnsperf(port, queries, client_cpus))
                finally:
                    stop(windowed)
    finally:
        shutil.rmtree(d, True)
    base = max(q for q, _ in results["headless"])
    print("DNS throughput, %d s per run, %d rounds, %s clients, %s outstanding, best of the rounds:"
          % (SECONDS, ROUNDS, CLIENTS, OUTSTANDING))
    for name, runs in results.items():
        best = max(q for q, _ in runs)
        print("  %-20s %9.0f queries/s  (%+.1f %% against headless; runs: %s)"
              % (name, best, 100.0 * (best - base) / base, ", ".join("%.0f" % q for q, _ in runs)))


if __name__ == "__main__":
    main()
