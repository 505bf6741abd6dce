#include "dns/name_table.h"

#include <algorithm>
#include <stdexcept>

namespace {

constexpr uint64_t kRootSeed = 0x9E3779B97F4A7C15ull;
constexpr uint64_t kBareSeed = 0xC2B2AE3D27D4EB4Full;

uint64_t Mix(uint64_t parent, std::string_view label) {
    uint64_t h = parent ^ (label.size() * 0xFF51AFD7ED558CCDull);
    for (unsigned char c : label) h = (h ^ c) * 0x100000001B3ull;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 32);
}

__extension__ using Wide = unsigned __int128;

}  // namespace

size_t NameTable::Slot(uint64_t hash) const {
    return static_cast<size_t>((static_cast<Wide>(hash) * slots_.size()) >> 64);
}

NameTable::NameTable() { Clear(); }

void NameTable::Clear() {
    arena_.clear();
    arena_.shrink_to_fit();
    slots_ = {};
    tags_ = {};
    memo_[0].id = memo_[1].id = kNone;
    slots_.assign(1024, kNone);
    tags_.assign(1024, 0);
    count_ = 0;
    // The two roots are nodes like any other, never in the slots.
    Add(kNone, {}, 0);
    bare_ = Add(kNone, {}, 0);
    count_ = 0;
}

std::string_view NameTable::Label(Id id) const {
    const size_t at = id + 8;
    const unsigned n = static_cast<unsigned char>(arena_[at]) & 31u;
    if (n < 31) return {&arena_[at + 1], n};
    return {&arena_[at + 5], Get32(at + 1)};
}

NameTable::Id NameTable::Add(Id parent, std::string_view label, uint64_t hash) {
    const size_t at = arena_.size();
    if (at + 13 + label.size() > kNone) throw std::length_error("name table full");
    const size_t head = label.size() < 31 ? 9 : 13;
    arena_.resize(at + head + label.size());
    std::memcpy(&arena_[at], &parent, 4);
    const uint32_t none = kNone;
    std::memcpy(&arena_[at + 4], &none, 4);
    if (head == 9) {
        arena_[at + 8] = static_cast<char>(label.size());
    } else {
        arena_[at + 8] = static_cast<char>(31);
        const auto n = static_cast<uint32_t>(label.size());
        std::memcpy(&arena_[at + 9], &n, 4);
    }
    if (!label.empty()) std::memcpy(&arena_[at + head], label.data(), label.size());
    const Id id = static_cast<Id>(at);
    missingValid_ = false;
    if (parent != kNone) {
        // Fuller than usual for open addressing: the tags keep a miss cheap.
        if ((count_ + 1) * 20 > slots_.size() * 17) Grow(slots_.size() + slots_.size() / 2 + 1024);
        Place(id, hash);
        ++count_;
    }
    return id;
}

void NameTable::Place(Id id, uint64_t hash) {
    for (size_t i = Slot(hash);; i = i + 1 == slots_.size() ? 0 : i + 1) {
        if (slots_[i] == kNone) {
            slots_[i] = id;
            tags_[i] = static_cast<uint8_t>(hash);
            return;
        }
    }
}

void NameTable::Reserve(size_t names) {
    const size_t want = names + names / 5 + 1024;
    if (want > slots_.size()) Grow(want);
}

uint64_t NameTable::HashOf(Id id) const {
    Id chain[512];
    size_t n = 0;
    std::vector<Id> deep;  // only for names of more labels than a wire name holds
    for (Id p = id; p != Root && p != bare_; p = Parent(p)) {
        if (n < 512) chain[n++] = p;
        else deep.push_back(p);
    }
    Id top = id;
    while (top != Root && top != bare_) top = Parent(top);
    uint64_t h = top == Root ? kRootSeed : kBareSeed;
    for (auto it = deep.rbegin(); it != deep.rend(); ++it) h = Mix(h, Label(*it));
    while (n > 0) h = Mix(h, Label(chain[--n]));
    return h;
}

void NameTable::Grow(size_t slots) {
    std::vector<Id> old;
    old.swap(slots_);
    slots_.assign(slots, kNone);
    tags_.assign(slots, 0);
    for (Id id : old)
        if (id != kNone) Place(id, HashOf(id));
}

void NameTable::SplitText(std::string_view text, Split& s) const {
    s.start.clear();
    s.len.clear();
    s.hash.clear();
    std::string_view body = text;
    if (!text.empty() && text.back() == '.') {
        s.top = Root;
        body.remove_suffix(1);
        if (body.empty()) return;  // "." itself
    } else {
        s.top = bare_;
        if (body.empty()) return;
    }
    if (body.size() > 0xFFFFFFFFu) throw std::length_error("name too long");
    uint32_t from = 0;
    const auto size = static_cast<uint32_t>(body.size());
    for (uint32_t i = 0; i < size; ++i) {
        if (body[i] != '.') continue;
        s.start.push_back(from);
        s.len.push_back(i - from);
        from = i + 1;
    }
    s.start.push_back(from);
    s.len.push_back(size - from);
    s.hash.resize(s.start.size());
    uint64_t h = s.top == Root ? kRootSeed : kBareSeed;
    for (size_t i = s.start.size(); i-- > 0;) {
        h = Mix(h, body.substr(s.start[i], s.len[i]));
        s.hash[i] = h;
    }
}

bool NameTable::Same(Id id, std::string_view text, const Split& s, size_t from) const {
    for (size_t i = from; i < s.start.size(); ++i) {
        if (id == Root || id == bare_) return false;
        const std::string_view label = Label(id);
        if (label.size() != s.len[i] || std::memcmp(label.data(), text.data() + s.start[i], label.size()) != 0)
            return false;
        id = Parent(id);
    }
    return id == s.top;
}

NameTable::Id NameTable::Lookup(std::string_view text, const Split& s, size_t from) const {
    if (from >= s.start.size()) return s.top;
    const auto tag = static_cast<uint8_t>(s.hash[from]);
    for (size_t i = Slot(s.hash[from]);; i = i + 1 == slots_.size() ? 0 : i + 1) {
        const Id id = slots_[i];
        if (id == kNone) return kNone;
        if (tags_[i] == tag && Same(id, text, s, from)) return id;
    }
}

std::pair<NameTable::Id, size_t> NameTable::Longest(std::string_view text, const Split& s) const {
    for (size_t from = 0; from < s.start.size(); ++from)
        if (Id id = Lookup(text, s, from); id != kNone) return {id, from};
    return {kNone, s.start.size()};
}

NameTable::Id NameTable::Find(std::string_view text) const {
    // Names once held stay held until Clear, so the memo never goes stale.
    if (const Id known = Recall(text); known != kNone) return known;
    if (missingValid_ && text == missing_) return kNone;
    SplitText(text, split_);
    const Id id = Lookup(text, split_, 0);
    if (id != kNone)
        Remember(text, id);
    else
        RememberMissing(text);
    return id;
}

NameTable::Id NameTable::Intern(std::string_view text) {
    if (const Id known = Recall(text); known != kNone) return known;
    SplitText(text, split_);
    auto [id, from] = Longest(text, split_);
    if (id == kNone) id = split_.top;
    // The labels still missing, from the one nearest the held part outwards.
    while (from-- > 0) id = Add(id, text.substr(split_.start[from], split_.len[from]), split_.hash[from]);
    Remember(text, id);
    return id;
}

void NameTable::AppendText(Id id, std::string& out) const {
    if (id == Root) {
        out += '.';
        return;
    }
    Id chain[512];
    size_t n = 0;
    bool first = true;
    Id p = id;
    for (; p != Root && p != bare_; p = Parent(p)) {
        if (n == 512) {
            // Deeper than any wire name: written label by label from the top.
            for (size_t i = 0; i < n; ++i) {
                if (!first) out += '.';
                out += Label(chain[i]);
                first = false;
            }
            n = 0;
        }
        chain[n++] = p;
    }
    for (size_t i = 0; i < n; ++i) {
        if (!first) out += '.';
        out += Label(chain[i]);
        first = false;
    }
    if (p == Root) out += '.';
}

std::string NameTable::Text(Id id) const {
    std::string out;
    AppendText(id, out);
    return out;
}
