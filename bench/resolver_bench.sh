#!/usr/bin/env bash
# Cold look-ups with a dead upstream server: 30 fresh names asked one after
# another, Orvanel, unbound and dnsmasq side by side in the same run, on the
# lab of tests/e2e/dead_servers_lab.py (nsd on loopback):
#   - forwarding to a server where nothing answers first, then a live one;
#   - iterating from a test root whose zone has two name servers, one of
#     them dead (dnsmasq does not iterate: it sits this one out).
# Each resolver starts cold and is first asked one name of its own (it meets
# the servers then, and may wait for the dead one); the 30 names after it
# are asked in turns, each resolver one question at a time.
#
#   bench/resolver_bench.sh [path/to/orvanel]    # as root: the peers bind port 53 of 127.0.58.x
#
# Run it under `flock /tmp/orvanel-e2e.lock`: the addresses are those of the
# end-to-end tests. Environment: ORVANEL_BIN (default build-release/src/orvanel,
# or the argument).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-${ORVANEL_BIN:-$root/build-release/src/orvanel}}

for tool in nsd unbound dnsmasq python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/deps.sh installs it)" >&2; exit 1; }
done
[[ -x $bin ]] || { echo "no orvanel binary at $bin (scripts/run.sh --help builds one, or pass its path)" >&2; exit 1; }
if [[ $(id -u) -ne 0 ]]; then
  echo "needs root: the peers listen on port 53" >&2; exit 1
fi

ORVANEL_BIN=$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin") PYTHONPATH="$root/tests/e2e" python3 - <<'EOF'
import os
import platform

import dead_servers_lab as lab
import recursion_peers as rp
from orvanel_harness import Server

peers = rp.Peers()
servers = []


def orvanel(**kwargs):
    server = Server(**kwargs)
    servers.append(server)
    server.start()
    return (server.address or "127.0.0.1", server.port), server


def dead_asked(server):
    return len([s for s in rp.sends(server) if s[2] == lab.DEAD and s[4] in lab.NAMES[1:]])


try:
    lab.start_authorities(peers)
    for peer in (lab.forwarding_unbound(), lab.forwarding_dnsmasq(), lab.iterating_unbound()):
        peers.start(peer)
    forwarding, fwd_server = orvanel(settings=lab.FORWARDING_SETTINGS)
    iterating, iter_server = orvanel(settings=[], root=lab.root_hints())
    labs = [
        ("forwarding, dead server first", {
            "orvanel": forwarding, "unbound": (lab.FORWARDING, 53), "dnsmasq": (lab.DNSMASQ, 53)}, fwd_server),
        ("iterating, dead name server", {
            "orvanel": iterating, "unbound": (lab.ITERATING, 53)}, iter_server),
    ]
    print("%d fresh names one after another, %s, %d cores" % (len(lab.NAMES) - 1, platform.node(), os.cpu_count()))
    print()
    print("| lab | resolver | total s | p95 s | unanswered | warm-up name s |")
    print("|---|---|---:|---:|---:|---:|")
    notes = []
    for title, resolvers, server in labs:
        warmed, asked = rp.side_by_side(resolvers, lab.NAMES[0], lab.NAMES[1:])
        for who in ("orvanel", "unbound", "dnsmasq"):
            if who not in resolvers:
                print("| %s | %s | — | — | — | does not iterate |" % (title, who))
                continue
            total, tail, unanswered = lab.summary(asked[who])
            print("| %s | %s | %.3f | %s | %d | %s |" % (
                title, who, total, "%.4f" % tail if tail is not None else "—", unanswered,
                "%.3f" % warmed[who][0] if warmed[who][1] == 0 else "rcode %s" % warmed[who][1]))
        notes.append("%s: Orvanel asked the dead server %d times for the 30 names" % (title, dead_asked(server)))
    print()
    print("\n".join(notes))
finally:
    for server in servers:
        server.cleanup()
    peers.stop_all()
EOF
