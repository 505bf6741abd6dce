// The record files as the spine loads and writes them: the loaders and
// writers of dns/ with the server's store, data folder, settings, log,
// meter and DHCP scopes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dns/hosts_file.h"
#include "dns/load_sink.h"
#include "dns/master_file.h"

class Server;

namespace modMain {

// A loader's reports, to the server: its lines to the activity log, the
// meter to the operator, scope lines to DHCPIfs (or DHCPUnserved when no
// address of this host is on their network), failures to ReportError.
class ServerLoadSink final : public modDNS::LoadSink {
public:
    explicit ServerLoadSink(Server& srv) : srv_(srv) {}
    void Line(std::string_view text) override;
    void Meter(int percent) override;
    void Scope(const modDNS::ScopeLine& line, bool editable) override;
    void Error(std::string_view label) override;
    void Error(std::string_view label, const Failure& failure) override;

private:
    Server& srv_;
};

}  // namespace modMain

namespace modDNS {

bool LoadFile(Server& srv, const std::string& path, bool permanent, bool root);
// Removes the permanent records and scopes and loads named.root, named.perm
// (or the legacy perm.dat) and the hosts file again.
void LoadPerm(Server& srv);
// The hosts file the HOSTS setting names, with HOSTSTTL.
void LoadHosts(Server& srv);
// perm.dat of the data folder.
void LoadPermOld(Server& srv);
[[nodiscard]] std::string CacheText(Server& srv);
// named.cache of the data folder.
void saveCache(Server& srv);
// named.perm of the data folder.
[[nodiscard]] std::optional<Failure> SavePerm(Server& srv, const std::vector<clPermRec>& recs);

}  // namespace modDNS
