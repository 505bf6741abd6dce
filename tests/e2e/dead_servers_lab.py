"""A lab of name servers, one of them dead, shared by the end-to-end tests
and bench/resolver_bench.sh: nsd serves a test root on ROOT that delegates
lab. to ns1.lab. (nsd on LIVE) and ns2.lab. (DEAD, where nothing listens:
a query there is never answered); back. to LIVE and BACK, solo. to BACK
alone, where nothing listens until back_server() is started. Forwarders
of the lab ask DEAD first, then LIVE, whose nsd answers lab. itself."""

import recursion_peers as rp

ROOT = "127.0.58.1"
LIVE = "127.0.58.2"
DEAD = "127.0.58.3"
BACK = "127.0.58.4"
ITERATING = "127.0.58.5"   # unbound iterating from ROOT
FORWARDING = "127.0.58.6"  # unbound forwarding lab. to DEAD and LIVE
DNSMASQ = "127.0.58.7"     # dnsmasq forwarding to DEAD and LIVE

NAMES = ["n%02d.lab." % i for i in range(31)]  # the first warms the resolver up

_ADDRESSES = {"ROOT": ROOT, "LIVE": LIVE, "DEAD": DEAD, "BACK": BACK}


def zone(name):
    return rp.zone_file(name, **_ADDRESSES)


def check_free():
    """The addresses that must stay silent are silent."""
    for address in (DEAD, BACK):
        if rp.port_in_use(address):
            raise AssertionError("%s:53 must be free, but something listens" % address)


def start_authorities(peers):
    """The root and the live name server, started through rp.Peers."""
    check_free()
    peers.start(rp.NSD(ROOT, {".": zone("lab.root.zone")}))
    peers.start(rp.NSD(LIVE, {"lab.": zone("lab.zone"), "back.": zone("back.zone")}))


def back_server():
    """The server that comes back: not started yet."""
    return rp.NSD(BACK, {"back.": zone("back.zone"), "solo.": zone("solo.zone")})


def root_hints():
    """named.root for Orvanel: the test root alone."""
    return rp.root_hints([("a.root.test.", ROOT)])


def iterating_unbound():
    return rp.IteratingUnbound(ITERATING, [("a.root.test.", ROOT)])


def forwarding_unbound():
    return rp.ForwardingUnbound(FORWARDING, {"lab.": [DEAD, LIVE]})


def forwarding_dnsmasq():
    return rp.Dnsmasq(DNSMASQ, [("ready.invalid", "127.0.0.1")], servers=[DEAD, LIVE])


FORWARDING_SETTINGS = ["RecursionOut: YES", "NS: %s" % DEAD, "NS: %s" % LIVE]


def summary(replies):
    """(total seconds, p95 seconds, unanswered count) of side_by_side's
    replies of one resolver."""
    answered = [seconds for seconds, rcode in replies if rcode == 0]
    return sum(answered), rp.p95(answered) if answered else None, len(replies) - len(answered)
