// The name codec on arbitrary bytes: ExtractName and UnzipName at several
// offsets of the input taken as a message, then ZipName of what they
// decoded against the input, which must decode back to the same name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dns/codec.h"
#include "dns_text.h"
#include "fuzz_files.h"

namespace {

// Bounds the codec promises whatever the bytes.
void CheckDecoded(const std::string& name, const char* where) {
    if (name.size() > 4096 + 64 + 11) fuzz::Fail(where, "name of " + std::to_string(name.size()) + " characters");
}

// A name that ZipName can give back: not "incomplete.", labels of at most
// 63 characters without blanks at their ends or dots inside.
bool Plain(const std::string& name) {
    if (name.empty() || name == "." || name.find("incomplete.") != std::string::npos) return false;
    size_t start = 0;
    while (start < name.size()) {
        size_t dot = name.find('.', start);
        if (dot == std::string::npos || dot == start || dot - start > 63) return false;
        if (name[start] == ' ' || name[dot - 1] == ' ') return false;
        start = dot + 1;
    }
    return true;
}

void RoundTrip(std::string_view msg, const std::string& name) {
    std::string zipped = modDNS::ZipName(msg, name);
    if (zipped.empty()) fuzz::Fail("ZipName gave nothing for", name);
    if (!Plain(name)) return;
    // Decoded against the message with the encoding appended, as a writer
    // appends it to the message it compresses against.
    std::string whole(msg);
    whole += zipped;
    std::string_view rest = std::string_view(whole).substr(msg.size());
    std::string back = modDNS::ExtractName(whole, rest);
    if (!rest.empty()) fuzz::Fail("ZipName left bytes after the name", name);
    if (back != name) fuzz::Fail("ZipName did not round-trip", name + " -> " + back);
    // Strict readers: labels of at most 63 bytes, pointers ever further back.
    // (Longer names than a wire name, which only pointers build, they refuse anyway.)
    std::string error;
    if (name.size() <= 254 && dnstext::detail::StrictName(whole, msg.size(), error) == 0) fuzz::Fail("ZipName not strict:", error + " " + name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    std::string_view msg(reinterpret_cast<const char*>(data), size);
    const size_t offsets[] = {0, 1, 12, size / 2, size ? size - 1 : 0};
    for (size_t off : offsets) {
        if (off > size) continue;
        std::string_view rest = msg.substr(off);
        const size_t before = rest.size();
        std::string name = modDNS::ExtractName(msg, rest);
        CheckDecoded(name, "ExtractName");
        if (rest.size() > before) fuzz::Fail("ExtractName grew the rest");
        if (name.empty() || name.back() != '.') fuzz::Fail("ExtractName without a trailing dot", name);
        RoundTrip(msg, name);

        std::string unzipped = modDNS::UnzipName(msg, off);
        CheckDecoded(unzipped, "UnzipName");
        RoundTrip(msg, unzipped);

        // The numbers readers consume exactly or empty the rest.
        std::string_view nums = msg.substr(off);
        (void)modDNS::ExtractShort(nums);
        (void)modDNS::ExtractLong(nums);
    }
    // The input also as a name text.
    std::string text(msg.substr(0, 512));
    std::string zipped = modDNS::ZipName(msg, text);
    if (zipped.empty()) fuzz::Fail("ZipName of text gave nothing");
    (void)modDNS::ArpaToData(text);
    (void)modDNS::IPToArpa(text);
    return 0;
}
