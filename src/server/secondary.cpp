/*
 * Keeps copies of zones whose SOA names another server as primary. SecondariesLoaded finds those
 * zones and restores their saved copies; SecondaryTick then drives each zone by its times,
 * starting look-ups and transfers and marking zones expired. SecondaryMessage and SecondaryEnd
 * feed a running transfer by its id until it ends in Accept, Reject or Refreshed, and each of
 * these sets the next refresh. ProcNotify only brings that refresh forward. All state is in
 * srv.Secondaries.
 */
#include "server/secondary.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <utility>

#include "base/atomic_file.h"
#include "base/ip.h"
#include "base/text.h"
#include "dns/codec.h"
#include "dns/message_builder.h"
#include "dns/message_reader.h"
#include "dns/record_store.h"
#include "dns/record_type.h"
#include "dns/serial.h"
#include "dns/transfer_in.h"
#include "dns/zone_transfer.h"
#include "resolver/request.h"
#include "server/log.h"
#include "server/server.h"

namespace modDNS {

namespace {

constexpr int kNotifyOpcode = 4, kRefused = 5, kNotAuth = 9;
// The leading semicolon makes ReadCopy take this line as a comment and not as a record.
constexpr std::string_view kFileHead = "; Orvanel secondary zone ";

std::string Shown(std::string_view zone) { return modMain::CleanName(std::string(zone)); }

int64_t Seconds(Timestamp t) { return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count(); }

void TakeTimers(SecondaryZone& z, std::string_view soaData) {
    const SOANumbers n = ReadSOANumbers(soaData);
    // A zone's own timers, kept to sane bounds: a refresh every second, or
    // never, would help no one.
    auto bound = [](uint32_t v, int32_t lo, int32_t hi) { return static_cast<int32_t>(std::clamp<int64_t>(v, lo, hi)); };
    // The clamp works in 64 bits, so a value above the int32 range is cut and does not turn
    // negative: a refresh of 4294967295 becomes 604800, and one of 1 becomes 5.
    z.Refresh = bound(n.Refresh, 5, 7 * 86400);
    z.Retry = bound(n.Retry, 5, 86400);
    z.Expire = bound(n.Expire, 10, 365 * 86400);
}

// The address to transfer from: the primary's A record in the store, a
// permanent one or one learned that has not expired.
std::string PrimaryAddress(const Server& srv, const SecondaryZone& z) {
    // Only 4-byte A records count, and the first usable one wins. An empty result means that no
    // address is known.
    const Timestamp now = srv.Now();
    for (const clDNSRecord& r : srv.DNSRecords.ByName(z.Primary))
        if (r.RecType == rtype::A && r.Data.size() == 4 && (r.Permanent || r.TTL(now) > 0))
            return modIP::DataToIP(r.Data);
    return {};
}

// A NOTIFY comes from the primary: from its address as the store has it, or
// from the one the last transfer went to (a looked-up address may have
// left the cache since).
bool FromPrimary(const Server& srv, const SecondaryZone& z, const std::string& ip) {
    return ip == PrimaryAddress(srv, z) || (!z.From.empty() && ip == z.From);
}

bool LookingUp(const Server& srv, const std::string& name) {
    // Matches any unfinished A sub-request for the name, whoever started it, so zones with the
    // same primary share one look-up.
    return std::any_of(srv.DNSRequests.begin(), srv.DNSRequests.end(), [&](const auto& r) {
        return r->IsSubRequest() && r->Name == name && r->RecType == rtype::A && !r->Done();
    });
}

// The first address in a finished look-up's answer (after its aliases).
std::string AnsweredAddress(const clDNSRequest& r) {
    for (const RecordPtr& rec : r.Section(::Section::Answer))
        if (rec->RecType == rtype::A && rec->Data.size() == 4) return modIP::DataToIP(rec->Data);
    return {};
}

// Looks the primary's name up as a client's question: its address when
// the look-up ends at once (from local data or a lease, or "" when it
// failed), nothing while it runs.
std::optional<std::string> ResolvePrimary(Server& srv, SecondaryZone& z) {
    if (!LookingUp(srv, z.Primary)) {
        auto sub = clDNSRequest::SubRequestFor(srv, z.Primary);
        // Check returning true means the request is finished already, so it never joins the list.
        // Otherwise it is queued, and LookingUp reports it until it is done.
        if (sub->Check()) return AnsweredAddress(*sub);
        srv.DNSRequests.push_back(std::move(sub));
    }
    modMain::AddLine(srv, "Zone " + Shown(z.Zone) + ": looking up its primary " + Shown(z.Primary));
    // This flag tells SecondaryTick to come back to StartTransfer once the look-up is no longer
    // running.
    z.Resolving = true;
    return std::nullopt;
}

// The permanent records of the zone (named.perm's, or an older copy) give
// way to `records`, which the store marks as transferred.
void ReplaceZone(Server& srv, const std::string& zone, const std::vector<TransferRecord>& records) {
    // The records are gathered first and removed afterwards, so the store does not change while
    // ForEach walks it.
    std::vector<RecordPtr> old;
    srv.DNSRecords.ForEach([&](const clDNSRecord& r) {
        if (r.Permanent && r.Pref != -1 && InZone(r.Name, zone)) old.push_back(RecordStore::Keep(r));
    });
    for (const RecordPtr& r : old) srv.DNSRecords.Remove(r);
    RecordStore::Stamp stamp(srv.DNSRecords, RecordSource::Transfer);
    for (const TransferRecord& r : records) srv.DNSRecords.CachePut(r.Name, r.Type, r.TTL, r.Data, r.Pref, true);
}

std::string FileText(const SecondaryZone& z, const std::vector<TransferRecord>& records) {
    std::string t;
    // The time at the end is read back by ReadCopy, which searches for ", transferred "; the two
    // wordings must stay the same.
    t += std::string(kFileHead) + z.Zone + " from " + z.Primary + " " + z.From + ", serial " + std::to_string(z.Serial) +
         ", transferred " + std::to_string(Seconds(z.LastTransfer)) + "\r\n";
    for (const TransferRecord& r : records)
        t += r.Name + " " + std::to_string(r.TTL) + " " + DataText(r.Type, r.Data, r.Pref) + "\r\n";
    return t;
}

// A copy read back from its file; nothing when the file is missing or any
// line of it is not a record of the zone (a damaged copy is no copy).
std::optional<std::vector<TransferRecord>> ReadCopy(const std::string& path, const std::string& zone,
                                                    Timestamp& transferred) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<TransferRecord> out;
    std::string line;
    // One line more than kMaxRecords is read, which leaves room for the head line above a copy of
    // full size.
    for (size_t n = 0; std::getline(in, line) && n <= TransferReader::kMaxRecords; ++n) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line[0] == ';') {
            // 14 is the length of ", transferred ", so the number starts right behind it. The last
            // occurrence is used, since names earlier in the line could hold any text.
            if (const size_t at = line.rfind(", transferred "); at != std::string::npos)
                transferred = Timestamp(std::chrono::seconds(std::atoll(line.c_str() + at + 14)));
            continue;
        }
        std::istringstream words(line);
        std::string name, ttl, type;
        words >> name >> ttl >> type;
        std::string rest;
        std::getline(words, rest);
        const int code = HeldTypeCode(type);
        auto data = code == 0 ? std::nullopt : DataFromText(code, rest);
        // One bad line discards the whole copy. The TTL may hold digits only, so a sign is
        // refused; a TTL of 4294967295 is then cut to 2147483647 below.
        if (!data || !InZone(name, zone) || ttl.empty() || ttl.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        out.push_back({name, code, static_cast<int32_t>(std::min<long long>(std::atoll(ttl.c_str()), 2147483647)),
                       data->Data, data->Pref});
    }
    // The SOA of the zone itself must come first: SecondariesLoaded takes the serial and the
    // timers from the front record.
    if (out.empty() || out.front().Type != rtype::SOA || out.front().Name != zone) return std::nullopt;
    return out;
}

void EndRunning(Server& srv, SecondaryZone& z) {
    // An id of 0 means that no connection is open, so this may be called for an idle zone. The
    // reader goes too, so callers take what they need from it beforehand.
    if (z.Transfer != 0) srv.net.EndTransfer(z.Transfer);
    z.Transfer = 0;
    z.Reader.reset();
}

void Retry(Server& srv, SecondaryZone& z) {
    EndRunning(srv, z);
    // Only the next attempt is moved. Held, Serial and ExpiresAt stay as they are, so a copy
    // already held remains in use until it expires.
    z.NextRefresh = srv.Now() + std::chrono::seconds(z.Retry);
}

void Reject(Server& srv, SecondaryZone& z) {
    // The fault text is read before Retry, which drops the reader.
    modMain::AddLine(srv, "Zone transfer of " + Shown(z.Zone) + " from " + z.From + " rejected: " + z.Reader->Fault());
    Retry(srv, z);
}

void Refreshed(Server& srv, SecondaryZone& z) {
    const Timestamp now = srv.Now();
    EndRunning(srv, z);
    // Used after a transfer and also when the serial proved current; both show that the primary
    // was reached, so the expiry time starts anew. With Refresh 3600 and Expire 604800 the next
    // check is in an hour and the copy lasts a week from now.
    z.NextRefresh = now + std::chrono::seconds(z.Refresh);
    z.ExpiresAt = now + std::chrono::seconds(z.Expire);
    if (z.Expired) modMain::AddLine(srv, "Zone " + Shown(z.Zone) + " is served again");
    z.Expired = false;
}

void Accept(Server& srv, SecondaryZone& z) {
    // The order matters: the serial and the records are taken while the reader exists, Serial and
    // LastTransfer are set before FileText writes them, and the timers are set before Refreshed
    // counts from them. The front record has to be the SOA.
    std::vector<TransferRecord> records = z.Reader->TakeRecords();
    z.Serial = z.Reader->Serial();
    z.LastTransfer = srv.Now();
    TakeTimers(z, records.front().Data);
    ReplaceZone(srv, z.Zone, records);
    z.Held = true;
    modMain::AddLine(srv, "Zone " + Shown(z.Zone) + " transferred from " + z.From + ": serial " +
                              std::to_string(z.Serial) + ", " + std::to_string(records.size()) + " records");
    // A failed write is only logged: the zone is served from the store, but the file will not hold
    // this transfer at the next load.
    if (auto failure = modMain::WriteFileAtomic(srv.PathOf(SecondaryFileName(z.Zone)), FileText(z, records)))
        modMain::AddLine(srv, "Could not write " + SecondaryFileName(z.Zone) + ": " + failure->Description);
    Refreshed(srv, z);
}

void StartTransfer(Server& srv, SecondaryZone& z) {
    // Reads the flag and clears it in one step. When a look-up has just ended without a usable
    // address, lookedUp prevents another from starting at once, and the zone waits for its retry
    // time.
    const bool lookedUp = std::exchange(z.Resolving, false);
    std::string from = PrimaryAddress(srv, z);
    if (from.empty() && !lookedUp) {
        // The look-up ends by the resolver's own time-outs, or with the
        // requests dropped at a pause; then the tick comes back here.
        auto found = ResolvePrimary(srv, z);
        if (!found) return;
        // An empty address from a look-up that failed at once falls through to the check below.
        from = *found;
    }
    if (from.empty()) {
        modMain::AddLine(srv, "Zone " + Shown(z.Zone) + ": no address known for its primary " + Shown(z.Primary));
        Retry(srv, z);
        return;
    }
    // Remembered before anything is sent, because the log lines name it and FromPrimary accepts a
    // NOTIFY from it later.
    z.From = from;
    const int qid = static_cast<int>(srv.Random() & 0xFFFF);
    std::string query;
    MessageBuilder b(query);
    b.Header(qid, 0, 0, 1, 0, 0, 0);
    b.Question(z.Zone, xfrtype::AXFR);
    const uint64_t id = srv.Secondaries.NextTransfer++;
    modMain::AddLine(srv, "Transferring zone " + Shown(z.Zone) + " from " + z.From);
    if (auto err = srv.net.StartTransfer(id, z.From, 53, query)) {
        modMain::AddLine(srv, "Zone transfer of " + Shown(z.Zone) + " from " + z.From + " failed: " + err->Description);
        Retry(srv, z);
        return;
    }
    // Set only once the connection was started; after a failure Transfer is still 0 and the zone
    // counts as idle.
    z.Transfer = id;
    z.Reader = std::make_shared<TransferReader>(qid, z.Zone);
    z.LastActivity = srv.Now();
    // Should it fail, the next try comes after RETRY.
    z.NextRefresh = srv.Now() + std::chrono::seconds(z.Retry);
}

SecondaryZone* ByTransfer(Server& srv, uint64_t id) {
    // Idle zones have Transfer 0, so without this check an id of 0 would match one of them.
    if (id == 0) return nullptr;
    for (auto& [name, z] : srv.Secondaries.Zones)
        if (z.Transfer == id) return &z;
    return nullptr;
}

std::string NotifyReply(std::string_view query, const std::string& zone, int rcode) {
    const int id = (static_cast<unsigned char>(query[0]) << 8) | static_cast<unsigned char>(query[1]);
    std::string msg;
    MessageBuilder b(msg);
    // The flags byte is 0x80 | 4 << 3 | 0x04 = 0xA4 for a reply without error, and 0xA0 with one:
    // the authoritative bit is set only when the NOTIFY was accepted.
    b.Header(id, static_cast<uint8_t>(0x80 | kNotifyOpcode << 3 | (rcode == 0 ? 0x04 : 0)), static_cast<uint8_t>(rcode),
             zone.empty() ? 0 : 1, 0, 0, 0);
    if (!zone.empty()) b.Question(zone, rtype::SOA);
    return msg;
}

}  // namespace

bool SecondaryState::InExpiredZone(std::string_view name) const {
    // Names below an expired zone count as well, not only the zone's own name.
    for (const auto& [zone, z] : Zones)
        if (z.Expired && InZone(name, zone)) return true;
    return false;
}

std::string SecondaryFileName(std::string_view zone) {
    std::string out;
    std::string_view z = zone;
    if (!z.empty() && z.back() == '.') z.remove_suffix(1);
    static const char hex[] = "0123456789ABCDEF";
    for (unsigned char c : z) {
        // Letters become lower case, so the case of a zone's name does not matter. Other
        // characters are escaped, the percent sign too, which keeps different names apart and a
        // slash out of the path: "A/b.org." gives "a%2Fb.org.secondary". A dot at the start or
        // after another dot becomes %2E.
        if (std::isalnum(c) || c == '-' || (c == '.' && !out.empty() && out.back() != '.')) {
            out += static_cast<char>(std::tolower(c));
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out + ".secondary";
}

void SecondariesLoaded(Server& srv) {
    const std::string self = srv.Options.NAME + ".";
    std::map<std::string, std::string, std::less<>> found;  // zone to its primary
    srv.DNSRecords.ForEach([&](const clDNSRecord& r) {
        if (r.RecType != rtype::SOA || !r.Permanent || r.Pref == -1) return;
        const std::string primary(SOAPrimary(r.Data));
        // Zones this server is primary for are left out, as are those whose SOA names no usable
        // primary. The first SOA of a zone counts.
        if (primary != self && primary != "." && !primary.empty()) found.emplace(r.Name, primary);
    });
    auto& zones = srv.Secondaries.Zones;
    for (auto it = zones.begin(); it != zones.end();) {
        if (!found.contains(it->first)) {
            // The transfer is ended before its zone is erased; later messages with that id then
            // find no zone.
            EndRunning(srv, it->second);
            it = zones.erase(it);
        } else {
            ++it;
        }
    }
    const Timestamp now = srv.Now();
    for (const auto& [zone, primary] : found) {
        // A zone already known keeps its timers, its expiry and any running transfer across a
        // reload.
        auto [it, added] = zones.try_emplace(zone);
        SecondaryZone& z = it->second;
        if (added) {
            z.Zone = zone;
            z.NextRefresh = now;
        }
        // A new zone has an empty Primary, so it passes here too; a changed primary makes the zone
        // due at once.
        if (z.Primary != primary) {
            z.Primary = primary;
            z.NextRefresh = now;
        }
        Timestamp transferred{};
        const auto copy = ReadCopy(srv.PathOf(SecondaryFileName(zone)), zone, transferred);
        if (!copy) {
            // With Held false the next transfer is taken in whole, whatever its serial, because
            // there is nothing to compare it with.
            z.Held = false;
            continue;
        }
        ReplaceZone(srv, zone, *copy);
        z.Held = true;
        z.Serial = SOASerial(copy->front().Data);
        TakeTimers(z, copy->front().Data);
        // Only a new zone takes its times from the file. For a known one ExpiresAt may be later
        // than the file implies, since a refresh that finds the serial current moves it without
        // writing the file.
        if (added) {
            z.LastTransfer = transferred;
            z.ExpiresAt = transferred + std::chrono::seconds(z.Expire);
        }
    }
    if (!zones.empty() && !srv.TimerEnabled) srv.EnableTimer();
}

void SecondaryTick(Server& srv) {
    if (!srv.ServerRunning) return;
    const Timestamp now = srv.Now();
    for (auto& [name, z] : srv.Secondaries.Zones) {
        // Reject moves NextRefresh at least 5 seconds ahead, so the stalled zone is not started
        // again further down in the same tick.
        if (z.Transfer != 0 && now - z.LastActivity >= std::chrono::seconds(SecondaryState::kStallSeconds)) {
            z.Reader->End("it stalled for " + std::to_string(SecondaryState::kStallSeconds) + " seconds");
            Reject(srv, z);
        }
        // Expiry only sets the flag, and the log line is written once. The records stay in the
        // store, and Refreshed can bring the zone back without a new transfer.
        if (z.Held && !z.Expired && now >= z.ExpiresAt) {
            z.Expired = true;
            modMain::AddLine(srv, "Zone " + Shown(z.Zone) + " expired: no refresh from its primary for " +
                                      std::to_string(z.Expire) + " seconds");
        }
        if (z.Resolving && !LookingUp(srv, z.Primary))
            StartTransfer(srv, z);
        else if (z.Transfer == 0 && !z.Resolving && now >= z.NextRefresh)
            StartTransfer(srv, z);
    }
}

void SecondaryMessage(Server& srv, uint64_t id, std::string_view data) {
    SecondaryZone* z = ByTransfer(srv, id);
    if (!z) {
        // No zone waits for this id any more, for instance after a reload dropped it, so the
        // connection is closed.
        srv.net.EndTransfer(id);
        return;
    }
    z->LastActivity = srv.Now();
    const TransferReader::State s = z->Reader->Add(data);
    if (s == TransferReader::State::Failed) {
        Reject(srv, *z);
        return;
    }
    // The first SOA tells whether the copy held is current already.
    if (z->Held && z->Reader->HasSOA() && !SerialNewer(z->Reader->Serial(), z->Serial)) {
        // Also reached when the primary's serial is older than the held one. Refreshed closes the
        // connection, so the rest of the zone is not fetched.
        modMain::AddLine(srv, "Zone " + Shown(z->Zone) + " is up to date at serial " + std::to_string(z->Serial));
        Refreshed(srv, *z);
        return;
    }
    if (s == TransferReader::State::Done) Accept(srv, *z);
}

void SecondaryEnd(Server& srv, uint64_t id, const std::string& why) {
    SecondaryZone* z = ByTransfer(srv, id);
    if (!z) return;
    // With Transfer at 0, EndRunning does not ask the network to end it a second time.
    z->Transfer = 0;  // the connection is gone already
    // End may settle the reader's state, so the state is read only afterwards.
    z->Reader->End(why);
    if (z->Reader->state() == TransferReader::State::Done)
        Accept(srv, *z);
    else
        Reject(srv, *z);
}

void ProcNotify(Server& srv, const std::string& fromIP, int fromPort, std::string_view data, bool tcp) {
    DatagramSender& out = tcp ? srv.net.TCP() : srv.net.DNS();
    // The caller must pass at least the 12 header bytes; substr throws on fewer.
    std::string_view rest = data.substr(12);
    std::string zone;
    ExtractNameInto(data, rest, zone);
    // Exactly one question is required, with 4 bytes left after the name for its type and class.
    // Anything else is logged and gets no reply.
    if (data[4] != 0 || data[5] != 1 || rest.size() < 4 || !NameComplete(data, 12)) {
        modMain::AddLine(srv, "Incomplete NOTIFY from " + fromIP);
        return;
    }
    auto it = srv.Secondaries.Zones.find(zone);
    int rcode = 0;
    if (it == srv.Secondaries.Zones.end()) {
        modMain::AddLine(srv, "NOTIFY from " + fromIP + " for " + Shown(zone) + ": not a secondary zone here");
        rcode = kNotAuth;
    } else if (SecondaryZone& z = it->second; !FromPrimary(srv, z, fromIP)) {
        modMain::AddLine(srv, "NOTIFY from " + fromIP + " for " + Shown(zone) + " refused: not its primary");
        rcode = kRefused;
    } else {
        modMain::AddLine(srv, "NOTIFY from " + fromIP + " for " + Shown(zone));
        // One refresh at a time: a flood of notifications starts no more.
        if (z.Transfer == 0 && !z.Resolving) {
            // Making the zone due and running the tick starts the transfer now. If the server is
            // stopped the tick does nothing, and the zone stays due.
            z.NextRefresh = srv.Now();
            SecondaryTick(srv);
        }
    }
    // Every complete NOTIFY is answered, including a refused one and one that arrives during a
    // transfer, so that the sender can stop repeating it.
    if (auto err = out.Send(fromIP, fromPort, NotifyReply(data, zone, rcode), "NOTIFY-IN"))
        modMain::AddLine(srv, "NOTIFY-IN Error " + std::to_string(err->Number) + " " + err->Description);
}

}  // namespace modDNS
