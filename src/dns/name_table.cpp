#include "dns/name_table.h"

#include <algorithm>
#include <stdexcept>

namespace {

constexpr uint64_t kRootSeed = 0x9E3779B97F4A7C15ull;
constexpr uint64_t kBareSeed = 0xC2B2AE3D27D4EB4Full;

__extension__ using Wide = unsigned __int128;

uint64_t Load64(const char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

uint64_t Load32(const char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Both halves of the full product folded: every input bit reaches the bits
// the slot and the tag are taken from.
uint64_t Fold(uint64_t a, uint64_t b) {
    const Wide w = static_cast<Wide>(a) * b;
    return static_cast<uint64_t>(w) ^ static_cast<uint64_t>(w >> 64);
}

constexpr uint64_t kK1 = 0xA0761D6478BD642Full;
constexpr uint64_t kK2 = 0xE7037ED1A0B428DBull;
constexpr uint64_t kK3 = 0x8EBC6AF09C88C6E3ull;

// The name's hash from its parent's and its first label. A label is read a
// word at a time, the ends in overlapping loads, so a short one costs two
// multiplications and not one per byte; the loads and the length together
// tell any two labels apart before they are mixed.
uint64_t Mix(uint64_t parent, const char* p, size_t n) {
    uint64_t a, b, seed = parent;
    if (n <= 16) {
        if (n >= 8) {
            a = Load64(p);
            b = Load64(p + n - 8);
        } else if (n >= 4) {
            a = Load32(p);
            b = Load32(p + n - 4);
        } else if (n > 0) {
            const auto c = [&](size_t i) { return static_cast<uint64_t>(static_cast<unsigned char>(p[i])); };
            a = c(0) << 16 | c(n >> 1) << 8 | c(n - 1);
            b = 0;
        } else {
            a = b = 0;
        }
    } else {
        const char* q = p;
        for (size_t left = n; left > 16; left -= 16, q += 16) seed ^= Fold(Load64(q) ^ kK1, Load64(q + 8) ^ seed);
        a = Load64(p + n - 16);
        b = Load64(p + n - 8);
    }
    return Fold(Fold(a ^ kK1, b ^ kK2 ^ n) ^ seed, kK3);
}

uint64_t Mix(uint64_t parent, std::string_view label) { return Mix(parent, label.data(), label.size()); }

// A hash's byte for its place in a group; 0 marks a place empty.
uint8_t TagOf(uint64_t hash) {
    const auto tag = static_cast<uint8_t>(hash);
    return tag == 0 ? 1 : tag;
}

constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;

// The high bit of each byte of x that is zero, and of no other.
uint64_t ZeroBytes(uint64_t x) { return ~(((x & kLow7) + kLow7) | x | kLow7); }

uint64_t TagWord(const uint8_t (&tags)[16], size_t half) {
    return Load64(reinterpret_cast<const char*>(tags) + 8 * half);
}

// Bit 8k+7 set for each place k of the group's half whose tag is `tag`.
uint64_t Matches(const uint8_t (&tags)[16], size_t half, uint8_t tag) {
    return ZeroBytes(TagWord(tags, half) ^ (tag * 0x0101010101010101ull));
}

// The first empty place of a group that has one.
size_t FirstEmpty(const uint8_t (&tags)[16]) {
    if (const uint64_t m = ZeroBytes(TagWord(tags, 0)); m != 0) return static_cast<size_t>(__builtin_ctzll(m)) / 8;
    return 8 + static_cast<size_t>(__builtin_ctzll(ZeroBytes(TagWord(tags, 1)))) / 8;
}

// Where the last '.' of p[0, end) is, or -1: eight bytes at a time, exact
// for each byte (no borrow runs from one byte into the next).
long LastDot(const char* p, size_t end) {
    while (end >= 8) {
        const uint64_t dots = ZeroBytes(Load64(p + end - 8) ^ 0x2E2E2E2E2E2E2E2Eull);
        if (dots != 0) return static_cast<long>(end - 8) + (63 - __builtin_clzll(dots)) / 8;
        end -= 8;
    }
    while (end > 0)
        if (p[--end] == '.') return static_cast<long>(end);
    return -1;
}

// Calls f(from, length, hash) for each label of `body`, from the last to
// the first: `hash` is that of the name from this label on, below `seed`.
template <class F>
void HashLabels(std::string_view body, uint64_t seed, F&& f) {
    uint64_t h = seed;
    for (size_t end = body.size();;) {
        const long dot = LastDot(body.data(), end);
        const auto from = static_cast<size_t>(dot + 1);
        h = Mix(h, body.data() + from, end - from);
        f(from, end - from, h);
        if (dot < 0) return;
        end = static_cast<size_t>(dot);
    }
}

// Two labels' bytes, compared in words as they were hashed.
bool SameBytes(const char* a, const char* b, size_t n) {
    if (n >= 8) {
        if (n > 16) return std::memcmp(a, b, n) == 0;
        return Load64(a) == Load64(b) && Load64(a + n - 8) == Load64(b + n - 8);
    }
    if (n >= 4) return Load32(a) == Load32(b) && Load32(a + n - 4) == Load32(b + n - 4);
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}
}  // namespace

size_t NameTable::GroupOf(uint64_t hash) const {
    return static_cast<size_t>((static_cast<Wide>(hash) * groups_.size()) >> 64);
}

NameTable::NameTable() { Clear(); }

void NameTable::Clear() {
    arena_.clear();
    arena_.shrink_to_fit();
    groups_ = {};
    memo_[0].id = memo_[1].id = kNone;
    groups_.assign(1024 / kGroup, Group{});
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
        const size_t slots = groups_.size() * kGroup;
        if ((count_ + 1) * 20 > slots * 17) Grow(slots + slots / 2 + 1024);
        Place(id, hash);
        ++count_;
    }
    return id;
}

void NameTable::Place(Id id, uint64_t hash) {
    const uint8_t tag = TagOf(hash);
    for (size_t g = GroupOf(hash);; g = g + 1 == groups_.size() ? 0 : g + 1) {
        Group& group = groups_[g];
        if (group.tag[kGroup - 1] != 0) continue;  // full
        const size_t k = FirstEmpty(group.tag);
        group.tag[k] = tag;
        group.id[k] = id;
        return;
    }
}

void NameTable::Reserve(size_t names) {
    const size_t want = names + names / 5 + 1024;
    if (want > groups_.size() * kGroup) Grow(want);
}

void NameTable::Prefetch(std::string_view text) const {
    std::string_view body = text;
    uint64_t h = kBareSeed;
    if (!body.empty() && body.back() == '.') {
        h = kRootSeed;
        body.remove_suffix(1);
    }
    if (body.empty()) return;  // a root, never in the groups
    HashLabels(body, h, [&h](size_t, size_t, uint64_t hash) { h = hash; });
    __builtin_prefetch(&groups_[GroupOf(h)]);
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
    std::vector<Group> old;
    old.swap(groups_);
    groups_.assign((slots + kGroup - 1) / kGroup, Group{});
    for (const Group& group : old)
        for (size_t k = 0; k < kGroup && group.tag[k] != 0; ++k) Place(group.id[k], HashOf(group.id[k]));
}

void NameTable::SplitText(std::string_view text, Split& s) const {
    s.n = 0;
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
    // One pass from the end: each label is hashed as its dot is found.
    size_t n = 0;
    HashLabels(body, s.top == Root ? kRootSeed : kBareSeed, [&](size_t from, size_t len, uint64_t hash) {
        if (n == s.piece.size()) s.piece.resize(n + n / 2 + 8);
        s.piece[n++] = {static_cast<uint32_t>(from), static_cast<uint32_t>(len), hash};
    });
    s.n = n;
}

bool NameTable::Same(Id id, std::string_view text, const Split& s, size_t from) const {
    for (size_t k = s.n - from; k-- > 0;) {
        if (id == Root || id == bare_) return false;
        const std::string_view label = Label(id);
        const Piece& piece = s.piece[k];
        if (label.size() != piece.len || !SameBytes(label.data(), text.data() + piece.start, label.size()))
            return false;
        id = Parent(id);
    }
    return id == s.top;
}

NameTable::Id NameTable::Lookup(std::string_view text, const Split& s, size_t from) const {
    if (from >= s.n) return s.top;
    const uint64_t hash = s.From(from).hash;
    const uint8_t tag = TagOf(hash);
    for (size_t g = GroupOf(hash);; g = g + 1 == groups_.size() ? 0 : g + 1) {
        const Group& group = groups_[g];
        for (size_t half = 0; half < 2; ++half)
            for (uint64_t m = Matches(group.tag, half, tag); m != 0; m &= m - 1) {
                const Id id = group.id[8 * half + static_cast<size_t>(__builtin_ctzll(m)) / 8];
                if (Same(id, text, s, from)) return id;
            }
        if (group.tag[kGroup - 1] == 0) return kNone;
    }
}

std::pair<NameTable::Id, size_t> NameTable::Longest(std::string_view text, const Split& s) const {
    for (size_t from = 0; from < s.n; ++from)
        if (Id id = Lookup(text, s, from); id != kNone) return {id, from};
    return {kNone, s.n};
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
    while (from-- > 0) {
        const Piece& piece = split_.From(from);
        id = Add(id, text.substr(piece.start, piece.len), piece.hash);
    }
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
