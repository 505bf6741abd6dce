"""When the DNS port is taken, the operator's message names the address, the
port, the reason and the process that holds it: here this test process,
holding the port on 127.0.0.1."""

import os
import pwd
import socket

from orvanel_harness import ServerTestCase, free_udp_port, main

WAIT = 30.0


def own_program():
    with open("/proc/self/comm") as f:
        return f.read().strip()


class BindHolderTest(ServerTestCase):
    def test_the_message_names_who_holds_the_port(self):
        cases = [
            # (the server's DNSBind, the message's lines before the detail,
            # where it asked)
            ("127.0.0.1", ["Orvanel: Could not start DNS service on 127.0.0.1", ""],
             "127.0.0.1"),
            (None, ["Orvanel: Could not start DNS service!", "",
                    "Port used by other DNS server.", ""], "every address (0.0.0.0)"),
        ]
        for bind, before, where in cases:
            with self.subTest(bind=bind):
                port = free_udp_port()
                holder = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                self.addCleanup(holder.close)
                holder.bind(("127.0.0.1", port))
                server = self.make_server(settings=[], address=bind)
                failed = ("Binding DNS service to %s failed" % bind if bind
                          else "Binding DNS service failed")
                # Without its DNS service the program ends by itself.
                server.start(wait_for=None, port=port)
                self.assertEqual(server.wait(WAIT), 1, server.transcript())
                self.assertIsNotNone(server.find("^" + failed), server.transcript())
                detail = ("UDP port %d on %s: Address already in use. Held by %s "
                          "(process %d, user %s) on 127.0.0.1."
                          % (port, where, own_program(), os.getpid(),
                             pwd.getpwuid(os.getuid()).pw_name))
                text = server.stderr()
                self.assertIn(detail, text, server.transcript())
                # The system's own lines stay as they were, the detail a
                # paragraph after them.
                start = text.index(before[0])
                self.assertEqual(text[start:start + len(before) + 1], before + [detail],
                                 server.transcript())
                holder.close()


if __name__ == "__main__":
    main()
