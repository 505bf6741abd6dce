// The servers that do not speak EDNS: one that answers a query with an OPT
// record by FORMERR or NOTIMP, or leaves two such queries in a row
// unanswered, is asked plainly for an hour, then tried with EDNS again.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

#include "base/platform.h"

class PlainServers {
public:
    // Enough for every forwarder and the name servers of a busy hour; past
    // it the entry that ends soonest goes.
    static constexpr size_t kMaxServers = 512;
    static constexpr std::chrono::hours kPlainFor{1};

    [[nodiscard]] bool IsPlain(const std::string& ip, Timestamp now) const;
    // Refused EDNS outright.
    void MarkPlain(const std::string& ip, Timestamp now);
    // A query with EDNS got no answer; the second in a row marks the server.
    void NoteSilence(const std::string& ip, Timestamp now);
    // A query with EDNS was answered: its silences are forgotten.
    void NoteAnswer(const std::string& ip);

private:
    struct Entry {
        int silences = 0;
        Timestamp plainUntil{};
    };
    Entry& At(const std::string& ip, Timestamp now);
    std::unordered_map<std::string, Entry> servers_;
};
