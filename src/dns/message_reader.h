// One walk over a DNS message: its questions, then the records of its
// Answer, Authority and Additional sections, each once and in order, as far
// as the message holds them whole. Every reader of messages (EDNS and the
// cutting of replies, reply intake, the look-up window) walks with it.
// Nothing is allocated but the names asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dns/codec.h"
#include "dns/section.h"

namespace modDNS {

struct WireQuestion {
    size_t Start = 0;  // where its name begins
    int Type = 0, Class = 0;
    size_t End = 0;  // just after it
};

struct WireRecord {
    ::Section Section = ::Section::Answer;
    size_t Index = 0;   // its place in its section, counting every record
    size_t Start = 0;   // where its owner begins
    size_t Fields = 0;  // where TYPE begins, after the owner
    int Type = 0, Class = 0;
    int32_t TTL = 0;    // as ExtractLong reads it
    size_t RDataOffset = 0, RDataLength = 0;
    std::string_view RData;  // a view into the message, so that its names decode against it
    size_t End = 0;          // just after the record
};

class MessageReader {
public:
    // A message shorter than its header has no questions and no records.
    explicit MessageReader(std::string_view msg) : msg_(msg) {
        if (msg.size() < kHeader) return;
        for (size_t i = 0; i < 4; ++i) counts_[i] = U16(4 + 2 * i);
    }

    [[nodiscard]] std::string_view Message() const { return msg_; }
    [[nodiscard]] bool HasHeader() const { return msg_.size() >= kHeader; }
    // The header's count for the section.
    [[nodiscard]] unsigned Count(::Section s) const { return counts_[CountIndex(s)]; }

    // The next question; false after the last one, or when it does not end
    // inside the message (Cut() then says so). With `name`, the name is
    // read into it as ExtractName reads it; without, it is skipped: it ends
    // at its first pointer, and has at most 128 labels.
    bool NextQuestion(WireQuestion& q, std::string* name = nullptr) {
        if (cut_ || question_ >= counts_[0] || !HasHeader()) return false;
        q.Start = at_;
        if (!Name(name) || at_ + 4 > msg_.size()) return Stop(::Section::Question);
        q.Type = static_cast<int>(U16(at_));
        q.Class = static_cast<int>(U16(at_ + 2));
        at_ += 4;
        q.End = at_;
        ++question_;
        return true;
    }

    // The next record, past any questions not read yet; false after the
    // last one, or when it does not end inside the message (Cut()). The
    // owner is read into `owner`, or skipped, as a question's name is.
    bool NextRecord(WireRecord& r, std::string* owner = nullptr) {
        if (cut_ || !HasHeader()) return false;
        for (WireQuestion q; question_ < counts_[0];)
            if (!NextQuestion(q, owner)) return false;
        while (section_ < 3 && index_ >= counts_[section_ + 1]) {
            ++section_;
            index_ = 0;
        }
        if (section_ >= 3) return false;
        r.Start = at_;
        if (!Name(owner) || at_ + 10 > msg_.size()) return Stop(kRecordSections[section_]);
        r.Fields = at_;
        r.Type = static_cast<int>(U16(at_));
        r.Class = static_cast<int>(U16(at_ + 2));
        // As ExtractLong reads it: from 2^31 on, 2147483647.
        const uint32_t ttl = (U16(at_ + 4) << 16) | U16(at_ + 6);
        r.TTL = ttl >= 0x80000000u ? 2147483647 : static_cast<int32_t>(ttl);
        r.RDataLength = U16(at_ + 8);
        r.RDataOffset = at_ + 10;
        if (r.RDataOffset + r.RDataLength > msg_.size()) return Stop(kRecordSections[section_]);
        r.RData = msg_.substr(r.RDataOffset, r.RDataLength);
        r.Section = kRecordSections[section_];
        r.Index = index_++;
        at_ = r.End = r.RDataOffset + r.RDataLength;
        return true;
    }

    // The walk stopped inside a question or record, and in which section.
    [[nodiscard]] bool Cut() const { return cut_; }
    [[nodiscard]] ::Section CutIn() const { return cutIn_; }

private:
    static constexpr size_t kHeader = 12;

    [[nodiscard]] unsigned U16(size_t at) const {
        return (static_cast<unsigned>(static_cast<unsigned char>(msg_[at])) << 8) |
               static_cast<unsigned char>(msg_[at + 1]);
    }
    bool Stop(::Section in) {
        cut_ = true;
        cutIn_ = in;
        return false;
    }
    // Moves past the name at the walk's place; false when it runs past the end.
    bool Name(std::string* out) {
        if (out) {
            std::string_view rest = msg_.substr(at_);
            ExtractNameInto(msg_, rest, *out);
            at_ = msg_.size() - rest.size();
            return true;  // a name that runs off leaves nothing after it
        }
        for (size_t labels = 0; at_ < msg_.size() && labels <= 128; ++labels) {
            const unsigned n = static_cast<unsigned char>(msg_[at_]);
            if (n == 0) {
                at_ += 1;
                return true;
            }
            if (n >= 192) {
                at_ += 2;
                return at_ <= msg_.size();
            }
            at_ += n + 1;
        }
        return false;
    }

    std::string_view msg_;
    unsigned counts_[4] = {0, 0, 0, 0};  // QD, AN, NS, AR
    size_t at_ = kHeader;
    unsigned question_ = 0;
    size_t section_ = 0;  // into kRecordSections
    unsigned index_ = 0;
    bool cut_ = false;
    ::Section cutIn_ = ::Section::Question;
};

// True when the name at `at` ends inside the message as a name can (255
// bytes at most), its pointers followed: ExtractName reads a name that runs
// off the end, loops through pointers or swells through them as
// "incomplete." text. Inline, since every query is checked with it.
[[nodiscard]] inline bool NameComplete(std::string_view msg, size_t at) {
    size_t length = 0;
    for (int hops = 0; hops <= 64;) {
        if (at >= msg.size()) return false;
        const unsigned n = static_cast<unsigned char>(msg[at]);
        if (n == 0) return length + 1 <= 255;
        if (n >= 192) {
            if (at + 1 >= msg.size()) return false;
            at = ((n & 63u) << 8) | static_cast<unsigned char>(msg[at + 1]);
            ++hops;
            continue;
        }
        length += n + 1;
        if (length > 255) return false;
        at += n + 1;
    }
    return false;
}

}  // namespace modDNS
