// Two more sources of permanent records: the hosts file named by the HOSTS
// setting, and the legacy record file "perm.dat".
#pragma once

#include <cstdint>
#include <string>

#include "dns/load_sink.h"

class RecordStore;

namespace modDNS {

// Each line "address name [alias...]" of the file at `path` gives an A, a
// PTR and a CNAME per alias, each with `ttl`. Nothing when `path` is empty.
void LoadHosts(RecordStore& store, LoadSink& sink, const std::string& path, int32_t ttl);
// Lines "TYPE: name=value [Pref=n] [TTL=n]"; silent when the file is
// missing. An SOA line's data names `serverName`, this server.
void LoadPermOld(RecordStore& store, LoadSink& sink, const std::string& path, const std::string& serverName);

}  // namespace modDNS
