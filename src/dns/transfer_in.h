// The reader of a zone transfer coming in from a primary: the messages of
// one AXFR in order, each checked, the zone kept only when whole. It never
// trusts the stream: the ID and question must match the query, the first
// record must be the zone's SOA and the transfer ends with that SOA again,
// every record must lie inside the zone, and the whole is bounded in
// records and bytes. Any fault rejects the transfer whole.
//
//   TransferReader in(id, "example.com.");
//   for each message: if (in.Add(msg) != TransferReader::State::More) break;
//   if (in.state() == Done) use in.Records();  else log in.Fault();
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace modDNS {

struct WireRecord;

struct TransferRecord {
    std::string Name;  // lower case, ending in "."
    int Type = 0;
    int32_t TTL = 0;
    std::string Data;  // the store's layout
    int Pref = 0;
    bool operator==(const TransferRecord&) const = default;
};

class TransferReader {
public:
    static constexpr size_t kMaxRecords = 1000000;
    static constexpr size_t kMaxBytes = size_t{256} << 20;
    enum class State { More, Done, Failed };

    TransferReader(int id, std::string zone, size_t maxRecords = kMaxRecords, size_t maxBytes = kMaxBytes);

    // The next message of the stream.
    State Add(std::string_view message);
    // The stream ended (the primary closed the connection, or it stalled).
    void End(std::string_view why);

    [[nodiscard]] State state() const { return state_; }
    // Why the transfer was rejected; empty while none.
    [[nodiscard]] const std::string& Fault() const { return fault_; }
    // The SOA's serial, once the first message was read.
    [[nodiscard]] uint32_t Serial() const { return serial_; }
    [[nodiscard]] bool HasSOA() const { return !records_.empty(); }
    // The zone, its SOA first, once Done (the closing SOA is not repeated).
    [[nodiscard]] const std::vector<TransferRecord>& Records() const { return records_; }
    [[nodiscard]] std::vector<TransferRecord> TakeRecords() { return std::move(records_); }
    [[nodiscard]] size_t Bytes() const { return bytes_; }

private:
    State Fail(std::string why);
    void Take(std::string_view message);
    void TakeRecord(std::string_view message, const WireRecord& r, const std::string& name);

    int id_;
    std::string zone_;
    size_t maxRecords_, maxBytes_;
    State state_ = State::More;
    std::string fault_;
    uint32_t serial_ = 0;
    std::string soaData_;
    size_t messages_ = 0, bytes_ = 0;
    bool closed_ = false;  // the closing SOA was read
    std::vector<TransferRecord> records_;
};

}  // namespace modDNS
