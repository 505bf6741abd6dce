/*
 * Binds the record loaders and writers, which work on a store and a sink, to the server's own
 * store, paths and settings. ServerLoadSink passes a loader's reports on to the log, the meter and
 * the DHCP scope lists. LoadPerm is the full reload and runs the others in a fixed order; the
 * remaining functions are thin overloads that supply the server's arguments.
 */
#include "server/record_files.h"
#include "server/notify_out.h"
#include "server/secondary.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "base/ip.h"
#include "server/server.h"

namespace modMain {

void ServerLoadSink::Line(std::string_view text) { AddLine(srv_, text); }

void ServerLoadSink::Meter(int percent) { srv_.op.Meter(percent); }

void ServerLoadSink::Scope(const modDNS::ScopeLine& s, bool editable) {
    std::string iface;
    // The search does not stop at a match: with several local addresses on the scope's network,
    // the last one becomes its interface.
    for (const auto& ip : srv_.LocalIPs)
        if (modIP::SameNet(s.From, ip, s.Mask)) iface = ip;
    if (iface.empty()) {
        // Not served, but kept for the record editor, so that a save
        // while the interface is down does not drop the scope.
        if (editable) srv_.DHCPUnserved.push_back({"", s.From, s.To, s.Mask, s.Gateway, s.TTL, s.Domain});
        return;
    }
    srv_.DHCPIfs.push_back({iface, s.From, s.To, s.Mask, s.Gateway, s.TTL, s.Domain});
}

void ServerLoadSink::Error(std::string_view label) { ReportError(srv_, label); }

void ServerLoadSink::Error(std::string_view label, const Failure& failure) {
    ReportError(srv_, label, "", failure);
}

}  // namespace modMain

namespace modDNS {

bool LoadFile(Server& srv, const std::string& path, bool permanent, bool root) {
    modMain::ServerLoadSink sink(srv);
    return LoadFile(srv.DNSRecords, sink, path, permanent, root);
}

void LoadPerm(Server& srv) {
    try {
        // The old records and both scope lists are emptied before any file is read, since the
        // loaders only add and a reload would otherwise list each scope twice.
        srv.DNSRecords.RemovePermanent();
        srv.DHCPIfs.clear();
        srv.DHCPUnserved.clear();
        modMain::AddLine(srv, "Loading root DNS server records...");
        LoadFile(srv, srv.PathOf("named.root"), true, true);
        modMain::AddLine(srv, "Loading permanent records...");
        // The old format is tried only when loading named.perm reports false.
        if (!LoadFile(srv, srv.PathOf("named.perm"), true, false)) LoadPermOld(srv);
        LoadHosts(srv);
        // These two come last because they look for SOA records in the store. Secondary zones are
        // replaced by their saved copies first, then the serials of the primary zones are
        // compared.
        SecondariesLoaded(srv);
        ZonesLoaded(srv);
    } catch (...) {
        modMain::ReportError(srv, "modDNS LoadPerm");
    }
#ifdef __GLIBC__
    // Loading grows and drops large buffers; give their pages back.
    malloc_trim(0);
#endif
}

void LoadHosts(Server& srv) {
    modMain::ServerLoadSink sink(srv);
    LoadHosts(srv.DNSRecords, sink, srv.Options.HOSTS, srv.Options.HOSTSTTL);
}

void LoadPermOld(Server& srv) {
    modMain::ServerLoadSink sink(srv);
    LoadPermOld(srv.DNSRecords, sink, srv.PathOf("perm.dat"), srv.Options.NAME);
}

std::string CacheText(Server& srv) { return CacheText(srv.DNSRecords); }

void saveCache(Server& srv) {
    modMain::ServerLoadSink sink(srv);
    saveCache(srv.DNSRecords, sink, srv.PathOf("named.cache"));
}

std::optional<Failure> SavePerm(Server& srv, const std::vector<clPermRec>& recs) {
    return SavePerm(srv.PathOf("named.perm"), recs);
}

}  // namespace modDNS
