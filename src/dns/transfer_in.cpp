/*
 * Checks an incoming zone transfer message by message and gathers its records until the opening
 * SOA comes round again. Add counts the bytes and hands the message to Take, which checks header
 * and question and passes the answer records to TakeRecord. Fail is the one way into the failed
 * state, so later steps run only while the state is still More. Messages must be added in stream
 * order, as the first has rules of its own.
 */
#include "dns/transfer_in.h"

#include "dns/codec.h"
#include "dns/message_reader.h"
#include "dns/record.h"
#include "dns/record_type.h"
#include "dns/serial.h"
#include "dns/zone_transfer.h"

namespace modDNS {

TransferReader::TransferReader(int id, std::string zone, size_t maxRecords, size_t maxBytes)
    : id_(id), zone_(std::move(zone)), maxRecords_(maxRecords), maxBytes_(maxBytes) {}

// Dropping the records here also turns HasSOA false, so a rejected transfer leaves no partial zone
// to pick up.
TransferReader::State TransferReader::Fail(std::string why) {
    state_ = State::Failed;
    fault_ = std::move(why);
    records_.clear();
    records_.shrink_to_fit();
    return state_;
}

void TransferReader::End(std::string_view why) {
    if (state_ == State::More) Fail("the transfer ended before the closing SOA (" + std::string(why) + ")");
}

TransferReader::State TransferReader::Add(std::string_view message) {
    if (state_ != State::More) return state_;
    bytes_ += message.size();
    if (bytes_ > maxBytes_) return Fail("the transfer passed " + std::to_string(maxBytes_) + " bytes");
    Take(message);
    // Raised only after Take, which knows the first message by a count of 0.
    ++messages_;
    return state_;
}

void TransferReader::Take(std::string_view message) {
    if (message.size() < 12) {
        Fail("a message shorter than its header");
        return;
    }
    const int id = (static_cast<unsigned char>(message[0]) << 8) | static_cast<unsigned char>(message[1]);
    if (id != id_) {
        Fail("a message with another ID");
        return;
    }
    // The top bit marks a reply and the four bits below it, the opcode, must be 0: 0x84 passes,
    // 0x04 and 0xA4 do not.
    if ((message[2] & 0x80) == 0 || ((message[2] >> 3) & 0x0F) != 0) {
        Fail("a message that is no reply to the query");
        return;
    }
    if (const int rcode = message[3] & 0x0F; rcode != 0) {
        Fail("the primary answered " + RCodeN(rcode));
        return;
    }
    MessageReader reader(message);
    // Later messages may leave the question out; one they do carry is still checked below.
    if (messages_ == 0 && reader.Count(Section::Question) != 1) {
        Fail("the first message has no question");
        return;
    }
    std::string name;
    for (WireQuestion q; reader.NextQuestion(q, &name);) {
        if (name != zone_ || q.Class != 1 || (q.Type != 252 && q.Type != 251)) {
            Fail("a message for another question");
            return;
        }
    }
    for (WireRecord r; state_ == State::More && reader.NextRecord(r, &name);) {
        if (r.Section == Section::Answer) TakeRecord(message, r, name);
    }
    if (state_ == State::More && reader.Cut()) Fail("a malformed message");
    // Done waits for the end of the message, so a record behind the closing SOA in the same
    // message still rejects the transfer.
    if (state_ == State::More && closed_) state_ = State::Done;
}

void TransferReader::TakeRecord(std::string_view message, const WireRecord& r, const std::string& name) {
    if (closed_) {
        Fail("records after the closing SOA");
        return;
    }
    if (r.Class != 1) {
        Fail("a record of another class");
        return;
    }
    if (!InZone(name, zone_)) {
        Fail("a record outside the zone: " + name);
        return;
    }
    const RecordType& type = TypeOf(r.Type);
    std::optional<StoredData> read;
    // A question-only type leaves `read` empty and is refused below like unreadable data.
    if (type.Held()) read = ReadWireData(type, message, r.RData);
    if (!read || !read->Storable) {
        Fail("a record whose data cannot be read: " + name);
        return;
    }
    const bool soa = r.Type == rtype::SOA && name == zone_;
    if (records_.empty()) {
        if (!soa) {
            Fail("the first record is not the zone's SOA");
            return;
        }
        serial_ = SOASerial(read->Data);
        soaData_ = read->Data;
    } else if (soa) {
        // The SOA again ends the zone; one with another serial would make
        // this an incremental transfer, which is not taken.
        if (read->Data != soaData_) {
            Fail("an SOA other than the first within the zone");
            return;
        }
        closed_ = true;
        return;
    }
    // The closing SOA has returned by now and does not count: a limit of 3 takes the SOA and two
    // more records.
    if (records_.size() >= maxRecords_) {
        Fail("the transfer passed " + std::to_string(maxRecords_) + " records");
        return;
    }
    records_.push_back({name, r.Type, r.TTL, std::move(read->Data), read->Pref});
}

}  // namespace modDNS
