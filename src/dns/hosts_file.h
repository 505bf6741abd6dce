// Two more sources of permanent records: the hosts file named by the HOSTS
// setting, and the legacy record file "perm.dat".
#pragma once

class Server;

namespace modDNS {

// Each line "address name [alias...]" gives an A, a PTR and a CNAME per alias.
void LoadHosts(Server& srv);
// Lines "TYPE: name=value [Pref=n] [TTL=n]"; silent when the file is missing.
void LoadPermOld(Server& srv);

}  // namespace modDNS
