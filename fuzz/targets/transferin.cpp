// The reader of incoming transfers on arbitrary streams: the input is the
// messages of one transfer as [length:2][bytes], read with small bounds.
// A transfer it takes lies inside the zone, begins with its SOA and stays
// within the bounds; one it rejects keeps nothing; and a zone it took,
// written out again as a transfer, reads back as many records of the
// same types.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dns/record.h"
#include "dns/transfer_in.h"
#include "dns/zone_transfer.h"
#include "fuzz_files.h"

namespace {

constexpr int kId = 0x1234;
const std::string kZone = "example.com.";
constexpr size_t kMaxRecords = 64, kMaxBytes = 16384;

bool InZone(const std::string& name) {
    return name == kZone || (name.size() > kZone.size() && name.compare(name.size() - kZone.size() - 1, std::string::npos, "." + kZone) == 0);
}

std::vector<std::string> Messages(std::string_view in) {
    std::vector<std::string> out;
    while (in.size() >= 2 && out.size() < 64) {
        const size_t len = (static_cast<unsigned char>(in[0]) << 8) | static_cast<unsigned char>(in[1]);
        in.remove_prefix(2);
        out.emplace_back(in.substr(0, len));
        in.remove_prefix(std::min(len, in.size()));
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    const std::vector<std::string> stream = Messages(std::string_view(reinterpret_cast<const char*>(data), size));
    modDNS::TransferReader in(kId, kZone, kMaxRecords, kMaxBytes);
    for (const std::string& m : stream)
        if (in.Add(m) != modDNS::TransferReader::State::More) break;
    in.End("the input ended");
    using State = modDNS::TransferReader::State;
    if (in.state() == State::Failed) {
        if (!in.Records().empty()) fuzz::Fail("a rejected transfer kept records");
        if (in.Fault().empty()) fuzz::Fail("a rejected transfer without a fault");
        return 0;
    }
    if (in.state() != State::Done) fuzz::Fail("a transfer neither done nor rejected at its end");
    const auto& recs = in.Records();
    if (recs.empty() || recs.size() > kMaxRecords) fuzz::Fail("a taken transfer of a count out of bounds:", std::to_string(recs.size()));
    if (recs[0].Type != 6 || recs[0].Name != kZone) fuzz::Fail("a taken transfer not beginning with its SOA");
    for (const auto& r : recs)
        if (!InZone(r.Name)) fuzz::Fail("a taken record outside the zone", r.Name);

    // Out again, in messages of the writer, and in once more.
    std::vector<RecordPtr> zone;
    for (const auto& r : recs) {
        auto p = std::make_shared<clDNSRecord>();
        p->Name = r.Name;
        p->RecType = r.Type;
        p->Data = r.Data;
        p->Pref = r.Pref;
        p->SetTTL(r.TTL, Timestamp{});
        zone.push_back(p);
    }
    modDNS::TransferReader again(kId, kZone, kMaxRecords, size_t{1} << 24);
    for (const std::string& m : modDNS::TransferMessages(kId, kZone, 252, zone, 512)) again.Add(m);
    if (again.state() != State::Done) fuzz::Fail("the zone written out did not read back:", again.Fault());
    // Names whose labels hold dots come back as more labels (the store keeps
    // names as text), so the records are compared by count and type.
    if (again.Records().size() != recs.size()) fuzz::Fail("the zone written out read back another size");
    for (size_t i = 0; i < recs.size(); ++i)
        if (again.Records()[i].Type != recs[i].Type) fuzz::Fail("the zone written out read back another type");
    return 0;
}
