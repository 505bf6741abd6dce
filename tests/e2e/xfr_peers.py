"""nsd and knot as secondaries of a zone Orvanel is primary for: each copies
the zone from the primary's address and port, takes its NOTIFY, and gives
its copy to anyone, so a test can compare it by AXFR."""

import recursion_peers as rp


class NSDSecondary(rp.NSD):
    def __init__(self, address, zone, primary, primary_port=53):
        super().__init__(address, zones={zone: ""})
        self.zone, self.primary, self.primary_port = zone, primary, primary_port

    def command(self):
        cmd = super().command()
        with open(cmd[-1]) as f:
            written = f.read().splitlines()
        conf = [line for line in written if not line.startswith(("zone:", "    name:", "    zonefile:"))]
        conf += ["zone:", "    name: %s" % self.zone, '    zonefile: "secondary.db"',
                 "    request-xfr: %s@%d NOKEY" % (self.primary, self.primary_port),
                 "    allow-notify: %s NOKEY" % self.primary,
                 "    provide-xfr: 0.0.0.0/0 NOKEY"]
        self.write("nsd.conf", "\n".join(conf) + "\n")
        return cmd


class KnotSecondary(rp.Knot):
    def __init__(self, address, zone, primary, primary_port=53):
        super().__init__(address, zones={})
        self.zone, self.primary, self.primary_port = zone, primary, primary_port

    def ready_name(self):
        return self.zone

    def command(self):
        cmd = super().command()
        with open(cmd[2]) as f:
            conf = f.read().rstrip("\n").splitlines()
        conf = conf[:conf.index("zone:")]
        conf += ["remote:", "  - id: primary", "    address: %s@%d" % (self.primary, self.primary_port),
                 "acl:", "  - id: notify", "    address: %s" % self.primary, "    action: notify",
                 "  - id: give", "    address: 0.0.0.0/0", "    action: transfer",
                 "zone:", "  - domain: %s" % self.zone, "    master: primary", "    acl: [notify, give]"]
        self.write("knot.conf", "\n".join(conf) + "\n")
        return cmd
