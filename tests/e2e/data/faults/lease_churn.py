"""Keeps the DHCP server changing its leases: a bounded loop of DISCOVER,
REQUEST and, every other round, RELEASE for a rotating set of clients, each
answered exchange a lease change that the server writes to dhcp.dat.

    python3 lease_churn.py IFACE SERVER_IP SECONDS [CLIENTS]

Run it in the client's network namespace; prints the count of ACKs.
"""

import os
import select
import socket
import struct
import sys
import time

TYPES = {"discover": 1, "request": 3, "release": 7}


def message(kind, xid, mac, cid, host, reqip=None, server=None, ciaddr="0.0.0.0"):
    fixed = struct.pack("!BBBBIHH4s4s4s4s16s", 1, 1, 6, 0, xid, 0, 0, socket.inet_aton(ciaddr),
                        bytes(4), bytes(4), bytes(4), mac.ljust(16, b"\0"))
    out = fixed + bytes(192) + b"\x63\x82\x53\x63"
    opts = [(53, bytes([TYPES[kind]])), (61, cid), (12, host)]
    if reqip:
        opts.append((50, socket.inet_aton(reqip)))
    if server:
        opts.append((54, socket.inet_aton(server)))
    for code, value in opts:
        out += bytes([code, len(value)]) + value
    return out + b"\xff"


def reply(s, xid, wait):
    deadline = time.monotonic() + wait
    while True:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([s], [], [], left)[0]:
            return None
        data, _ = s.recvfrom(4096)
        if len(data) >= 240 and data[0] == 2 and struct.unpack("!I", data[4:8])[0] == xid:
            return data


def main():
    iface, server, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
    clients = int(sys.argv[4]) if len(sys.argv) > 4 else 40
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, iface.encode())
    s.bind(("0.0.0.0", 68))
    acks = 0
    end = time.monotonic() + seconds
    for i in range(1000000):
        if time.monotonic() >= end:
            break
        k = i % clients
        mac = bytes([2, 0x78, 0, 0, k >> 8, k & 255])
        cid, host = b"\x01" + mac, b"churn%d" % k
        xid = int.from_bytes(os.urandom(4), "big")
        s.sendto(message("discover", xid, mac, cid, host), ("255.255.255.255", 67))
        offer = reply(s, xid, 0.5)
        if offer is None:
            continue
        yiaddr = socket.inet_ntoa(offer[16:20])
        s.sendto(message("request", xid, mac, cid, host, reqip=yiaddr, server=server),
                 ("255.255.255.255", 67))
        if reply(s, xid, 0.5) is not None:
            acks += 1
        if i % 2:
            s.sendto(message("release", xid, mac, cid, host, server=server, ciaddr=yiaddr),
                     ("255.255.255.255", 67))
    print("acks %d" % acks, flush=True)


if __name__ == "__main__":
    main()
