#include "server/server.h"

#include "resolver/request.h"

Server::Server(std::string dir, Clock& c, Operator& o, Services& n)
    : Dir(std::move(dir)), clock(c), op(o), net(n) {
    while (Dir.size() > 1 && Dir.back() == '/') Dir.pop_back();
}

Server::~Server() { modMain::CloseLog(*this); }

void Server::EnableTimer() {
    TimerEnabled = true;
    net.SetTimer(true);
}

std::string Server::PathOf(std::string_view file) const {
    if (Dir.empty()) return std::string(file);
    return Dir + "/" + std::string(file);
}

namespace modDNS {

RecordPtr CacheAdd(Server& srv, std::string_view name, int type, int32_t ttl, std::string_view data, int pref,
                   bool permanent) {
    return srv.DNSRecords.Add(name, type, ttl, data, pref, permanent, srv.Now(), srv.Options.CACHETTL);
}

RecordPtr CacheAdd(Server& srv, std::string_view name, std::string_view typeText, int32_t ttl, std::string_view data,
                   int pref, bool permanent) {
    int type = TypeFromText(typeText);
    if (type == 0) return nullptr;
    return CacheAdd(srv, name, type, ttl, data, pref, permanent);
}

void CachePut(Server& srv, std::string_view name, int type, int32_t ttl, std::string_view data, int pref,
              bool permanent) {
    srv.DNSRecords.Put(name, type, ttl, data, pref, permanent, srv.Now(), srv.Options.CACHETTL);
}

void CleanCache(Server& srv) { srv.DNSRecords.CleanCache(srv.Now()); }

}  // namespace modDNS
