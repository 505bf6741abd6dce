"""A DNS server of before EDNS, for the tests: answers every A question
with 10.77.0.1, and a query that carries an OPT record with FORMERR
("formerr") or not at all ("silent"). Prints one line per query: "edns" or
"plain" and the name. Usage: plain_upstream.py ADDRESS MODE"""

import socket
import sys


def name_end(msg, at):
    while at < len(msg) and msg[at] != 0:
        at += msg[at] + 1
    return at + 1


def main():
    address, mode = sys.argv[1], sys.argv[2]
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((address, 53))
    while True:
        msg, peer = s.recvfrom(4096)
        if len(msg) < 12 or msg[2] & 0x80:
            continue
        end = name_end(msg, 12)
        labels, at = [], 12
        while at < len(msg) and msg[at]:
            labels.append(msg[at + 1:at + 1 + msg[at]].decode(errors="replace"))
            at += msg[at] + 1
        edns = msg[11] > 0 or msg[10] > 0
        print("%s %s." % ("edns" if edns else "plain", ".".join(labels)), flush=True)
        question = msg[12:end + 4]
        head = msg[:2] + bytes([0x84 | (msg[2] & 0x01), 0x80])
        if edns:
            if mode == "formerr":
                s.sendto(head[:3] + bytes([0x81]) + b"\0\1\0\0\0\0\0\0" + question, peer)
            continue
        qtype = question[-4:-2]
        if qtype == b"\0\1":
            answer = b"\xc0\x0c\0\1\0\1\0\0\1\x2c\0\4" + bytes([10, 77, 0, 1])
            s.sendto(head + b"\0\1\0\1\0\0\0\0" + question + answer, peer)
        else:
            s.sendto(head + b"\0\1\0\0\0\0\0\0" + question, peer)


if __name__ == "__main__":
    main()
