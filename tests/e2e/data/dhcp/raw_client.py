"""One DHCP client message, broadcast on an interface, and the reply.

    python3 raw_client.py IFACE TYPE [--mac M] [--host NAME] [--cid HEX]
                          [--reqip A] [--server A] [--ciaddr A] [--wait S]
                          [--pad BYTES] [--split N | --truncate N]
                          [--giaddr A --to A] [--cookie HEX]

TYPE is discover, request, release or inform. Prints one JSON object: the reply's
fields and its options in wire order, or {"reply": null} when none came
within --wait seconds. Standard library only; run it in the client's
network namespace.

--pad fills the message with private options up to BYTES bytes; --split N
sends it as two datagrams, the first N bytes and the rest; --truncate N
sends only its first N bytes. With --giaddr it acts as a relay agent: the
message carries giaddr, goes to --to port 67 from port 67 of this host, and
the reply is awaited there. --cookie replaces the magic cookie.
"""

import argparse
import json
import os
import select
import socket
import struct
import time

TYPES = {"discover": 1, "request": 3, "release": 7, "inform": 8}


def build(args, xid):
    mac = bytes.fromhex(args.mac.replace(":", ""))
    fixed = struct.pack("!BBBBIHH4s4s4s4s16s", 1, 1, len(mac), 0, xid, 0, 0,
                        socket.inet_aton(args.ciaddr), bytes(4), bytes(4),
                        socket.inet_aton(args.giaddr or "0.0.0.0"),
                        mac.ljust(16, b"\0"))
    out = fixed + bytes(192) + bytes.fromhex(args.cookie)
    opts = [(53, bytes([TYPES[args.type]]))]
    if args.cid:
        opts.append((61, bytes.fromhex(args.cid)))
    if args.host:
        opts.append((12, args.host.encode()))
    if args.reqip:
        opts.append((50, socket.inet_aton(args.reqip)))
    if args.server:
        opts.append((54, socket.inet_aton(args.server)))
    for code, value in opts:
        out += bytes([code, len(value)]) + value
    while args.pad - len(out) - 1 >= 2:
        value = bytes(min(255, args.pad - len(out) - 3))
        out += bytes([224, len(value)]) + value
    out += bytes(max(0, args.pad - len(out) - 1))
    return out + b"\xff"


def parse(data):
    reply = {
        "op": data[0], "htype": data[1], "hlen": data[2],
        "xid": struct.unpack("!I", data[4:8])[0],
        "ciaddr": socket.inet_ntoa(data[12:16]), "yiaddr": socket.inet_ntoa(data[16:20]),
        "siaddr": socket.inet_ntoa(data[20:24]), "giaddr": socket.inet_ntoa(data[24:28]),
        "chaddr": data[28:44].hex(), "cookie": data[236:240].hex(),
        "length": len(data), "options": [],
    }
    pos = 240
    while pos < len(data):
        code = data[pos]
        if code == 255:
            reply["options"].append([255, ""])
            break
        if code == 0:
            pos += 1
            continue
        length = data[pos + 1]
        reply["options"].append([code, data[pos + 2:pos + 2 + length].hex()])
        pos += 2 + length
    return reply


def main():
    p = argparse.ArgumentParser()
    p.add_argument("iface")
    p.add_argument("type", choices=sorted(TYPES))
    p.add_argument("--mac", default="02:77:00:00:00:99")
    p.add_argument("--host")
    p.add_argument("--cid")
    p.add_argument("--reqip")
    p.add_argument("--server")
    p.add_argument("--ciaddr", default="0.0.0.0")
    p.add_argument("--wait", type=float, default=5.0)
    p.add_argument("--pad", type=int, default=0)
    p.add_argument("--split", type=int)
    p.add_argument("--truncate", type=int)
    p.add_argument("--giaddr")
    p.add_argument("--to", default="255.255.255.255")
    p.add_argument("--cookie", default="63825363")
    args = p.parse_args()

    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, args.iface.encode())
    s.bind(("0.0.0.0", 67 if args.giaddr else 68))
    xid = int.from_bytes(os.urandom(4), "big")
    message = build(args, xid)
    if args.truncate is not None:
        parts = [message[:args.truncate]]
    elif args.split is not None:
        parts = [message[:args.split], message[args.split:]]
    else:
        parts = [message]
    for part in parts:
        s.sendto(part, (args.to, 67))
    result = {"reply": None}
    deadline = time.monotonic() + args.wait
    while True:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([s], [], [], left)[0]:
            break
        data, _ = s.recvfrom(65536)
        if len(data) >= 240 and data[0] == 2 and struct.unpack("!I", data[4:8])[0] == xid:
            result = {"reply": parse(data)}
            break
    print(json.dumps(result))


if __name__ == "__main__":
    main()
