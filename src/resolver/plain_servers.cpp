/*
 * Keeps a bounded table by address, each entry holding a count of silences and an expiry time.
 * Expiry is judged on reading against the caller's clock, so a lapsed entry may linger until room
 * is needed.
 */
#include "resolver/plain_servers.h"

#include <algorithm>

bool PlainServers::IsPlain(const std::string& ip, Timestamp now) const {
    const auto it = servers_.find(ip);
    return it != servers_.end() && it->second.plainUntil > now;
}

PlainServers::Entry& PlainServers::At(const std::string& ip, Timestamp now) {
    if (servers_.size() >= kMaxServers && servers_.find(ip) == servers_.end()) {
        // The lapsed go first, then the one whose hour ends soonest.
        std::erase_if(servers_, [&](const auto& e) { return e.second.plainUntil <= now && e.second.silences == 0; });
        if (servers_.size() >= kMaxServers)
            servers_.erase(std::min_element(servers_.begin(), servers_.end(), [](const auto& a, const auto& b) {
                // An entry with one silence and no mark still has the default time, so it goes
                // before those currently marked.
                return a.second.plainUntil < b.second.plainUntil;
            }));
    }
    return servers_[ip];
}

void PlainServers::MarkPlain(const std::string& ip, Timestamp now) {
    Entry& e = At(ip, now);
    e.plainUntil = now + kPlainFor;
    e.silences = 0;
}

void PlainServers::NoteSilence(const std::string& ip, Timestamp now) {
    // Marking resets the count, so after the hour it again takes two silences.
    if (++At(ip, now).silences >= 2) MarkPlain(ip, now);
}

void PlainServers::NoteAnswer(const std::string& ip) {
    // Looked up without At, so an answer from an unlisted server adds no entry and pushes none
    // out.
    const auto it = servers_.find(ip);
    if (it != servers_.end()) it->second.silences = 0;
}
