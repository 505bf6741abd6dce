#include "dns/master_file.h"

#include <cmath>
#include <fstream>
#include <sys/stat.h>

#include "dns/codec.h"
#include "dns/dnssec.h"
#include "base/ip.h"
#include "dns/record_store.h"
#include "dns/record_type.h"
#include "base/atomic_file.h"
#include "base/text.h"

namespace modDNS {

namespace {

constexpr int32_t kDefaultTTL = 86400;

// "3600" or "0" but not "03600", "+5" or "1e3".
std::optional<int32_t> TTLWord(const std::string& w) {
    if (w.empty() || (w.size() > 1 && w[0] == '0')) return std::nullopt;
    long long v = 0;
    for (char c : w) {
        if (c < '0' || c > '9') return std::nullopt;
        // Digits stop counting once v reaches ten billion, so a very long run of digits cannot
        // overflow; the rest are still checked to be digits.
        if (v < 10000000000LL) v = v * 10 + (c - '0');
    }
    // Beyond what a TTL on the wire can say: the wire's maximum.
    return static_cast<int32_t>(std::min<long long>(v, 2147483647));
}

std::string Name(const std::string& word) { return modMain::CleanRecordName(word) + "."; }

// A name that fits the 255 bytes of a wire name; a longer one could only
// ever be sent in replies that clients reject.
bool Fits(std::string_view name) { return name.size() <= 254; }

// Cuts a line at its first ";" once tabs are blanks; inside the quotes of a
// character string (TXT) a ";" or a tab is text, as is a byte after "\".
std::string Uncomment(std::string line) {
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char& c = line[i];
        if (quoted && c == '\\') {
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == '\t') {
            c = ' ';
        } else if (!quoted && c == ';') {
            line.resize(i);
            break;
        }
    }
    return line;
}

// Counts a line read for the loading meter and drops its CR.
void CountLine(std::string& line, size_t& bytes) {
    // The 1 stands for the newline that getline took off, which keeps the meter's count in step
    // with the file's size.
    bytes += line.size() + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
}

// One record line, once joined and uncommented.
struct LineState {
    std::string owner;
    int32_t ttl = kDefaultTTL;
    std::string_view path;  // for the log line of a line skipped
    size_t number = 0;      // of the line, from 1
};

// Takes a class word if there is one; false when the line is to be skipped.
bool ClassWord(text::Split& w) {
    // On "IN", w moves on to the next word. The result is also false when no word follows the
    // current one, since a type without data makes no record.
    std::string up = text::Upper(w.Word);
    if (up == "CH") return false;
    if (up == "IN") w = text::NextWord(w.Rest);
    return !w.Word.empty() && !w.Rest.empty();
}

void LoadLine(RecordStore& store, LoadSink& sink, const std::string& line, LineState& st, long long age, bool permanent, bool root) {
    if (line.empty() || line[0] == '@') return;
    std::string rest;
    if (line[0] != ' ') {
        text::Split first = text::NextWord(line);
        st.owner = Name(first.Word);
        st.ttl = kDefaultTTL;
        rest = first.Rest;
    } else {
        if (st.owner.empty()) return;
        rest = line;
    }
    if (!Fits(st.owner)) return;
    text::Split w = text::NextWord(rest);
    if (!ClassWord(w)) return;
    if (auto ttl = TTLWord(w.Word)) {
        st.ttl = static_cast<int32_t>(std::max<long long>(*ttl - age, -1));
        w = text::NextWord(w.Rest);
    }
    if (st.ttl < 0) return;  // an expired cache entry
    if (!ClassWord(w)) return;

    const std::string type = text::Upper(w.Word);
    text::Split d = text::NextWord(w.Rest);
    int pref = root ? -1 : 0;
    if (type == "DHCP") {
        text::Split to = text::NextWord(d.Rest), mask = text::NextWord(to.Rest), gw = text::NextWord(mask.Rest);
        sink.Scope({d.Word, to.Word, mask.Word, gw.Word, st.ttl, st.owner}, permanent && !root);
        return;
    }
    if (const int code = HeldTypeCode(type)) {
        std::optional<StoredData> d = DataFromText(code, w.Rest);
        if (!d) {
            // The types read strictly say so; the others were always skipped quietly.
            if (TypeOf(code).Opaque)
                sink.Line("-> Line " + std::to_string(st.number) + " of '" + std::string(st.path) + "' skipped: no " +
                          RTypeN(code) + " data");
            return;
        }
        if (TypeOf(code).Fields[0] == Field::Pref) pref = d->Pref;
        if (code == rtype::A && permanent && !root) {
            RecordStore::Stamp reverse(store, RecordSource::Reverse);
            store.CachePut(ArpaOfData(d->Data), rtype::PTR, st.ttl, st.owner, -1, true);
        }
        store.CachePut(st.owner, code, st.ttl, d->Data, pref, permanent);
        return;
    }
    // Negative markers hold the zone of their SOA record, then the owners
    // of the proofs that came with it.
    const std::string zone = Name(d.Word);
    if (!Fits(zone)) return;
    std::vector<std::string> proofs;
    for (text::Split p = text::NextWord(d.Rest); !p.Word.empty() && proofs.size() < 16; p = text::NextWord(p.Rest))
        if (const std::string owner = Name(p.Word); Fits(owner)) proofs.push_back(owner);
    if (const int code = TypeFromText(type))
        store.CachePut(st.owner, code, st.ttl, MarkerData(zone, proofs), pref, permanent);
}

}  // namespace

bool LoadFile(RecordStore& store, LoadSink& sink, const std::string& path, bool permanent, bool root) {
    long long age = 0;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    if (!permanent) {
        auto mtime = std::chrono::system_clock::from_time_t(st.st_mtime);
        age = std::chrono::duration_cast<std::chrono::seconds>(store.Now() - mtime).count();
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    RecordStore::Stamp stamp(store, root        ? RecordSource::RootFile
                                   : permanent ? RecordSource::ZoneFile
                                               : RecordSource::CacheFile);
    const long long length = st.st_size;
    const bool meter = length > 7500;
    int shown = -1;
    size_t bytes = 0;
    try {
        LineState state;
        state.path = path;
        size_t number = 0;
        std::string raw;
        while (std::getline(in, raw)) {
            CountLine(raw, bytes);
            state.number = ++number;
            std::string line = text::TrimRight(Uncomment(raw));
            bool dropped = false;
            if (!line.empty() && line.back() == '(') {
                line.pop_back();
                bool closed = false;
                std::string more;
                while (std::getline(in, more)) {
                    CountLine(more, bytes);
                    ++number;
                    bool last = more.find(')') != std::string::npos;
                    std::string part = text::Trim(Uncomment(more));
                    part = text::Trim(part.substr(0, part.find(')')));
                    line += " " + part;
                    if (last) {
                        closed = true;
                        break;
                    }
                }
                dropped = !closed;  // the file ended inside the parentheses
            }
            if (!dropped) LoadLine(store, sink, line, state, age, permanent, root);
            if (meter) {
                int pct = static_cast<int>(100.0 * static_cast<double>(bytes) / static_cast<double>(length));
                pct = std::min(pct, 100);
                if (pct != shown) sink.Meter(shown = pct);
            }
        }
    } catch (...) {
        if (meter) sink.Meter(-1);
        sink.Error("modDNS LoadFile");
        return false;
    }
    if (meter) sink.Meter(-1);
    return true;
}

namespace {

// The loader reads every name of a line through CleanName: a name that does
// not come back as itself (blanks, control bytes, ";", anything but letters,
// digits, "-" and dots) would turn into another name, or into other lines
// and records. Such records stay in memory only, until they expire.
bool Carried(std::string_view name) { return Name(std::string(name)) == name; }

// A marker's zone, then the owners of its proofs that the file carries.
std::string MarkerWords(const std::string& data) {
    std::string out(MarkerZone(data));
    for (std::string_view owner : MarkerProofs(data))
        if (Carried(owner)) out.append(" ").append(owner);
    return out;
}

}  // namespace

std::string RecordDataText(int type, const std::string& data, int pref) {
    if (type == rtype::NoName) return "NE " + MarkerWords(data);
    if (type > rtype::NoData && type < rtype::NoName) return "RE" + RTypeN(type - rtype::NoData) + " " + MarkerWords(data);
    if (type >= rtype::Proofs) return "PF" + RTypeN(type - rtype::Proofs) + " " + MarkerWords(data);
    return DataText(type, data, pref);
}

namespace {

bool DataCarried(const clDNSRecord& r) {
    if (r.RecType >= rtype::NoData) {
        // A negative answer without an SOA record has no zone to write.
        const std::string_view zone = MarkerZone(r.Data);
        return (r.RecType > rtype::NoData && zone.empty()) || Carried(zone);
    }
    // Opaque data is written in a form that carries any bytes.
    const RecordType& t = TypeOf(r.RecType);
    if (t.Opaque) return true;
    const DataFields f = SplitData(t, r.Data);
    for (size_t i = 0; i < f.Count; ++i) {
        if (t.Fields[i] != Field::Name) continue;
        // A name the data does not finish would read back as another record.
        if (i >= f.Present || !Carried(std::string(f.At[i]))) return false;
    }
    return true;
}

}  // namespace

std::string CacheText(const RecordStore& store) {
    const Timestamp now = store.Now();
    std::string t = "; Orvanel - Cache\r\n; CACHE-TIME " + text::FormatDateTime(now) + "\r\n;\r\n";
    store.ForEachCached([&](const clDNSRecord& r) {
        int32_t ttl = r.TTL(now);
        if (ttl < 0 || !Carried(r.Name) || !DataCarried(r)) return;
        t += r.Name + " " + std::to_string(ttl) + " " + RecordDataText(r.RecType, r.Data, r.Pref) + "\r\n";
    });
    return t;
}

void saveCache(const RecordStore& store, LoadSink& sink, const std::string& path) {
    try {
        if (auto f = modMain::WriteFileAtomic(path, CacheText(store))) sink.Error("modDNS saveCache", *f);
    } catch (...) {
        sink.Error("modDNS saveCache");
    }
}

std::string PermText(const std::vector<clPermRec>& recs) {
    std::string t = "; Orvanel Permanent Records\r\n";
    for (const auto& r : recs) {
        if (r.Transferred) continue;
        std::string head = modMain::CleanRecordName(r.Name + "." + r.Domain) + ". " + std::to_string(r.TTL);
        switch (r.RecType) {
            case rtype::A: t += head + " " + RecordDataText(rtype::A, r.Data, 0) + "\r\n"; break;
            case rtype::SOA:
                if (r.Pref > 0) t += head + " " + RecordDataText(rtype::SOA, r.Data, 0) + "\r\n";
                break;
            case kPermScope: {
                t += head + " DHCP ";
                for (size_t i = 0; i < 4; ++i) t += modIP::DataToIP(r.Data.size() > i * 4 ? r.Data.substr(i * 4, 4) : "") + " ";
                t += "\r\n";
                break;
            }
            default:
                if (TypeOf(r.RecType).Opaque)
                    t += head + " " + RecordDataText(r.RecType, r.Data, r.Pref) + "\r\n";
                else  // the editor keeps a name without its final dot
                    t += head + " " + RecordDataText(r.RecType, r.Data + ".", r.Pref) + "\r\n";
                break;
        }
    }
    return t;
}

std::optional<Failure> SavePerm(const std::string& path, const std::vector<clPermRec>& recs) {
    return modMain::WriteFileAtomic(path, PermText(recs));
}

}  // namespace modDNS
