#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/<target>/: messages and files
built by hand in the layouts each target reads. Run it again after changing
a target's input layout."""
import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def labels(name):
    out = b""
    for part in name.split("."):
        if part:
            out += bytes([len(part)]) + part.encode()
    return out + b"\0"


def header(id_, f1, f2, qd, an=0, ns=0, ar=0):
    return struct.pack(">HBBHHHH", id_, f1, f2, qd, an, ns, ar)


def question(name, qtype, qclass=1):
    return labels(name) + struct.pack(">HH", qtype, qclass)


def query(name, qtype, id_=0x1234, rd=True, qclass=1, opcode=0):
    return header(id_, (opcode << 3) | (1 if rd else 0), 0, 1) + question(name, qtype, qclass)


def rr(owner, rtype, ttl, rdata, cls=1):
    return owner + struct.pack(">HHIH", rtype, cls, ttl, len(rdata)) + rdata


def ip(a):
    return bytes(int(x) for x in a.split("."))


def soa(primary, mbox, minimum=300):
    return labels(primary) + labels(mbox) + struct.pack(">IIIII", 1, 3600, 600, 86400, minimum)


def write(target, name, data):
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def frame(ctl, payload):
    return bytes([ctl]) + struct.pack(">H", len(payload)) + payload


PTR_Q = b"\xc0\x0c"  # the question's name, at offset 12


def codec():
    q = query("www.example.com.", 1)
    write("codec", "query", q)
    reply = header(0x1234, 0x81, 0x80, 1, 2) + question("www.example.com.", 1)
    reply += rr(PTR_Q, 5, 300, b"\x05alias" + PTR_Q)
    reply += rr(b"\x05alias\xc0\x0c", 1, 300, ip("10.0.0.2"))
    write("codec", "compressed", reply)
    write("codec", "loop", header(1, 0x80, 0, 1) + b"\x01a\xc0\x0e\xc0\x0c")
    write("codec", "long_label", header(1, 0, 0, 1) + bytes([63]) + b"x" * 63 + b"\x03com\x00")
    write("codec", "cut", header(1, 0, 0, 1) + b"\x07exam")


def procreq():
    cases = {
        "a_zone": (0, query("www.example.com.", 1)),
        "mx_zone": (2, query("example.com.", 15)),
        "any_zone": (0, query("example.com.", 255)),
        "soa_zone": (0, query("example.com.", 6)),
        "ptr_hosts": (0, query("5.1.168.192.in-addr.arpa.", 12)),
        "alias": (2, query("alias.example.com.", 1)),
        "alias_far": (2, query("far.example.com.", 1)),
        "alias_loop": (2, query("loop1.example.com.", 1)),
        "lease": (0, query("pc7.lan.example.", 1)),
        "hosts_alias": (0, query("lp.", 1)),
        "nxdomain_zone": (0, query("nothere.example.com.", 1)),
        "delegation": (0, query("www.sub.example.com.", 1, rd=False)),
        "forward": (0x35, query("www.unknown.net.", 1)),
        "iterate": (0x70, query("www.unknown.net.", 15)),
        "negative": (0, query("gone.other.org.", 1)),
        "inverse": (0, query("www.example.com.", 1, opcode=1)),
        "chaos": (0, query("version.bind.", 16, qclass=3)),
        "txt": (0, query("www.example.com.", 16)),
        "type_high": (0, query("www.example.com.", 65535)),
        "compressed_q": (0, header(7, 1, 0, 1) + b"\x03www\xc0\x10\x07example\x03com\x00" + struct.pack(">HH", 1, 1)),
        "short": (0, header(7, 1, 0, 1) + b"\x03www"),
    }
    for name, (mode, q) in cases.items():
        write("procreq", name, bytes([mode]) + q)


def tcp_frame(message):
    return struct.pack(">H", len(message)) + message


def tcpstream():
    a = query("www.example.com.", 1)
    mx = query("example.com.", 15, id_=0x4243)
    opt = b"\0" + struct.pack(">HHIH", 41, 1232, 0, 0)
    edns = header(0x4244, 1, 0, 1, 0, 0, 1) + question("www.example.com.", 1) + opt
    cases = {
        "one": (0, tcp_frame(a)),
        "pipelined": (0x10, tcp_frame(a) + tcp_frame(mx) + tcp_frame(edns)),
        "bytewise": (0, tcp_frame(a) + tcp_frame(mx)),
        "partial": (3, tcp_frame(a) + tcp_frame(mx)[:7]),
        "zero_length": (1, tcp_frame(a) + b"\0\0" + tcp_frame(mx)),
        "longest_length": (15, b"\xff\xff" + a),
        "txt_and_chaos": (2, tcp_frame(query("www.example.com.", 16)) + tcp_frame(query("version.bind.", 16, qclass=3))),
    }
    for name, (mode, stream) in cases.items():
        write("tcpstream", name, bytes([mode]) + stream)


def metricshttp():
    cases = {
        "get": (0, b"GET /metrics HTTP/1.1\r\nHost: 127.0.0.1:9153\r\nAccept: */*\r\n\r\n"),
        "bytewise_lf": (0, b"GET /metrics?x=1 HTTP/1.0\nHost: x\n\n"),
        "head": (0x21, b"HEAD /metrics HTTP/1.1\r\n\r\n"),
        "other_path": (5, b"GET /index.html HTTP/1.1\r\n\r\n"),
        "post_body": (3, b"POST /metrics HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc"),
        "oversized": (15, b"GET /metrics HTTP/1.1\r\nX: " + b"a" * 8200 + b"\r\n\r\n"),
        "garbage": (1, b"\x16\x03\x01\x00\xa5\x01\x00\x00\xa1\x03\x03\r\n\r\n"),
    }
    for name, (mode, stream) in cases.items():
        write("metricshttp", name, bytes([mode]) + stream)


def procans():
    # Control 0x07: this request's ID, its question and its server.
    a = header(0, 0x85, 0x80, 0, 1) + rr(PTR_Q, 1, 300, ip("10.5.5.5"))
    write("procans", "answer_a", bytes([1]) + frame(0x07, a))
    mx = header(0, 0x85, 0x80, 0, 1, 0, 1) + rr(PTR_Q, 15, 300, b"\x00\x0a\x04mail" + PTR_Q)
    mx += rr(b"\x04mail\xc0\x0c", 1, 300, ip("10.5.5.6"))
    write("procans", "answer_mx", bytes([1]) + frame(0x17, mx))
    cname = header(0, 0x81, 0x80, 0, 1) + rr(PTR_Q, 5, 300, labels("www.example.com."))
    write("procans", "answer_cname", bytes([3]) + frame(0x07, cname))
    nx = header(0, 0x85, 0x83, 0, 0, 1) + rr(labels("example.net."), 6, 3600, soa("ns.example.net.", "h.example.net."))
    write("procans", "nxdomain", bytes([1]) + frame(0x07, nx) + frame(0x0f, nx))
    nodata = header(0, 0x81, 0x82, 0)
    write("procans", "servfail", bytes([1]) + frame(0x27, nodata))
    # Iterating: a referral from the root with glue, then the answer.
    ref = header(0, 0x80, 0x00, 0, 0, 1, 1) + rr(labels("net."), 2, 172800, labels("a.gtld.test."))
    ref += rr(labels("a.gtld.test."), 1, 172800, ip("10.0.3.1"))
    write("procans", "referral", bytes([0]) + frame(0x07, ref) + frame(0x07, a))
    ref2 = header(0, 0x80, 0x00, 0, 0, 1) + rr(labels("test."), 2, 172800, labels("ns.elsewhere.test."))
    write("procans", "referral_noglue", bytes([0]) + frame(0x37, ref2) + frame(0x0f, a))
    txt = header(0, 0x85, 0x80, 0, 2) + rr(PTR_Q, 16, 300, b"\x05hello") + rr(PTR_Q, 1, 300, ip("10.5.5.7"))
    write("procans", "txt_then_a", bytes([1]) + frame(0x07, txt))
    v6 = bytes.fromhex("20010db8000000000000000000000001")
    opaque = (header(0, 0x85, 0x80, 0, 4)
              + rr(PTR_Q, 28, 300, v6) + rr(PTR_Q, 16, 300, b"\x05hello\x00")
              + rr(PTR_Q, 33, 300, b"\x00\x00\x00\x05\x13\xc4\x03sip\x00") + rr(PTR_Q, 65280, 300, b"\xde\xad"))
    write("procans", "opaque_types", bytes([1]) + frame(0x07, opaque))
    write("procans", "cut", bytes([1]) + frame(0x07, header(0, 0x85, 0x80, 0, 3) + rr(PTR_Q, 1, 300, ip("1.2.3.4"))[:-2]))
    write("procans", "stranger", bytes([1]) + frame(0x00, a) + frame(0x08, a))


def dhcp(op=1, msgtype=1, host=b"PC7", cid=b"\x01\x00\x1a\x2b\x3c\x4d\x5e", ciaddr="0.0.0.0", opts=(), end=True,
         giaddr="0.0.0.0", hops=0):
    b = bytearray(240)
    b[0] = op
    b[1] = 1
    b[2] = 6
    b[3] = hops
    b[4:8] = b"\x11\x22\x33\x44"
    b[12:16] = ip(ciaddr)
    b[24:28] = ip(giaddr)
    b[28:34] = b"\x00\x1a\x2b\x3c\x4d\x5e"
    b[236:240] = b"\x63\x82\x53\x63"
    o = bytes([53, 1, msgtype])
    if cid:
        o += bytes([61, len(cid)]) + cid
    if host:
        o += bytes([12, len(host)]) + host
    for code, value in opts:
        o += bytes([code, len(value)]) + value
    return bytes(b) + o + (b"\xff" if end else b"")


def arrival():
    disc = dhcp()
    req = dhcp(msgtype=3, opts=((50, ip("192.168.1.11")), (54, ip("192.168.1.10"))))
    write("arrival", "discover", frame(0, disc))
    write("arrival", "discover_request", frame(0, disc) + frame(0, req))
    renew = dhcp(msgtype=3, ciaddr="192.168.1.12")
    write("arrival", "renew", frame(0, disc) + frame(0, req) + frame(0x11, renew))
    write("arrival", "release", frame(0, disc) + frame(0, req) + frame(2, dhcp(msgtype=7)))
    write("arrival", "decline", frame(0, dhcp(msgtype=4)))
    write("arrival", "split", frame(0, disc[:200]) + frame(0, disc[200:]))
    write("arrival", "junk_then_message", frame(0, disc[:100]) + frame(0, b"x" * 30) + frame(0, disc))
    write("arrival", "want_address", frame(0, dhcp(opts=((50, ip("192.168.1.17")),))))
    write("arrival", "reply_op", frame(0, dhcp(op=2)))
    write("arrival", "no_type_value", frame(0, dhcp()[:240] + b"\x35\x00\xff"))
    many = b"".join(frame(0x10, dhcp(host=b"PC%d" % i, cid=bytes([1, i]))) for i in range(8))
    write("arrival", "many_clients", many)
    # Through a relay agent at 10.1.1.1, which the answers must go back to.
    relayed = dhcp(giaddr="10.1.1.1", hops=1)
    relayed_req = dhcp(msgtype=3, giaddr="10.1.1.1", hops=1, opts=((50, ip("192.168.1.11")), (54, ip("192.168.1.10"))))
    write("arrival", "relayed-request", frame(3, relayed) + frame(3, relayed_req))
    write("arrival", "expired", frame(0, disc) + frame(0, req) + frame(0x30, dhcp(host=b"PC8", cid=b"\x01\x09")))


def loadfile():
    zone = (b"example.com. 3600 IN SOA ns1.example.com. admin.example.com. ( 1 3600\r\n 600 86400 300 )\r\n"
            b"example.com. 3600 IN NS ns1.example.com.\r\n"
            b"   3600 IN MX 10 mail.example.com.\r\n"
            b"ns1.example.com. 3600 IN A 10.0.0.1 ; comment\r\n"
            b"www.example.com. A 10.0.0.2\r\n"
            b"alias.example.com.\tCNAME www.example.com.\r\n"
            b"lan.example. 3600 DHCP 192.168.1.10 192.168.1.20 255.255.255.0 192.168.1.1\r\n"
            b"@ ignored\r\nchaos.example.com. CH A 1.2.3.4\r\n")
    write("loadfile", "perm", b"\x00" + zone)
    write("loadfile", "root", b"\x01. 3600000 NS a.root.test.\r\na.root.test. 3600000 A 10.0.1.1\r\n")
    cache = (b"; Orvanel - Cache\r\n; CACHE-TIME 2026-03-14 12:00:00\r\n;\r\n"
             b"www.example.net. 300 A 10.5.5.5\r\nexample.net. 600 MX 10 mail.example.net.\r\n"
             b"example.net. 900 SOA ns.example.net. h.example.net. 1 2 3 4 5\r\n"
             b"gone.example.net. 60 NE example.net.\r\nnodata.example.net. 60 REA example.net.\r\n"
             b"old.example.net. 10 A 1.1.1.1\r\n")
    write("loadfile", "cache", b"\x02" + cache)
    write("loadfile", "cache_aged", b"\x0a" + cache)
    types = (b"; Orvanel - Cache\r\n;\r\n"
             b"v6.example.net. 300 AAAA 2001:db8::1\r\n"
             b"example.net. 300 TXT \"v=spf1 -all\" \"a\\059b\" \"q\\\"\\\\\" bare\r\n"
             b"_sip._tcp.example.net. 300 SRV 0 5 5060 sip.example.net.\r\n"
             b"example.net. 300 CAA 0 issue \"ca.example\"\r\nssh.example.net. 300 SSHFP 1 1 ABCDEF\r\n"
             b"https.example.net. 300 HTTPS \\# 3 000100\r\npriv.example.net. 300 TYPE65280 \\# 4 deadbeef\r\n"
             b"none.example.net. 60 REAAAA example.net.\r\nbad.example.net. 60 AAAA 1.2.3.4\r\n")
    write("loadfile", "cache_types", b"\x02" + types)
    write("loadfile", "perm_types", b"\x00" + types)
    write("loadfile", "permdat", b"\x03A: www.example.com=10.0.0.2 TTL=600\r\nMX: example.com=mail.example.com Pref=10\r\n"
          b"SOA: example.com=x\r\nCNAME: alias.example.com=www.example.com\r\n# comment\r\nNS: example.com=ns1.example.com\r\n")
    write("loadfile", "hosts", b"\x04127.0.0.1 localhost\n192.168.1.5\tprinter.lan.example. printer lp # note\n\n::1 ip6\n")


def transferin():
    """One transfer as [length:2][message] for each message."""
    def msg(records, first=True, id_=0x1234):
        head = header(id_, 0x84, 0, 1 if first else 0, len(records))
        return head + (question("example.com.", 252) if first else b"") + b"".join(records)
    zone = labels("example.com.")
    s = rr(zone, 6, 3600, soa("ns.example.com.", "hostmaster.example.com."))
    a = rr(labels("www.example.com."), 1, 60, ip("10.0.0.5"))
    ns = rr(zone, 2, 3600, labels("ns.example.com."))
    framed = lambda *ms: b"".join(struct.pack(">H", len(m)) + m for m in ms)
    write("transferin", "whole", framed(msg([s, ns, a, s])))
    write("transferin", "two_messages", framed(msg([s, ns]), msg([a, s], False)))
    write("transferin", "outside", framed(msg([s, rr(labels("www.example.org."), 1, 60, ip("10.0.0.5")), s])))
    write("transferin", "no_end", framed(msg([s, a])))


def serverfiles():
    with open(os.path.join(HERE, "..", "tests", "data", "settings_hand.ini"), "rb") as f:
        write("serverfiles", "settings_hand", b"\x05" + f.read())
    write("serverfiles", "settings", b"\x05Name: ns1.example.com\r\nHosts: /etc/hosts\r\nHostsTTL: 3600 \r\nDNSBind: 192.168.1.10\r\n"
          b"AutoCNAME: YES\r\nWriteLog: YES\r\nCacheTTL: 60 \r\nRecursionOut: YES\r\nNS: 10.0.0.1\r\nNS: 10.0.0.2\r\n")
    with open(os.path.join(HERE, "..", "tests", "data", "dhcp_leases.dat"), "rb") as f:
        write("serverfiles", "leases_hand", b"\x06" + f.read())
    write("serverfiles", "leases", b"\x06; Orvanel - DHCP Leases\r\npc7.lan.example. 192.168.1.11 01001A2B3C4D5E 2026-03-14 13:00:00\r\n"
          b"* 192.168.1.12 * 2026-03-14 12:00:00\r\n")


if __name__ == "__main__":
    shutil.rmtree(os.path.join(HERE, "corpus"), ignore_errors=True)
    codec()
    procreq()
    tcpstream()
    metricshttp()
    procans()
    arrival()
    loadfile()
    serverfiles()
    transferin()
