/*
 * Sets up the server object around its data folder and gives the paths of files in it.
 */
#include "server/server.h"

#include "resolver/request.h"

Server::Server(std::string dir, Clock& c, Operator& o, Services& n)
    : Dir(std::move(dir)), clock(c), op(o), net(n) {
    while (Dir.size() > 1 && Dir.back() == '/') Dir.pop_back();
    // Done in the body because batchClock_ is declared after the store, so it exists only now.
    DNSRecords.GoBy(batchClock_, Options.CACHETTL);
    DNSRecords.KeepStale(Options.SERVESTALE);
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
