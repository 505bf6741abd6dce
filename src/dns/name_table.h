// NameTable: names stored once, as a tree of labels. A name is its first
// label and a reference to the name that follows it, so the millions of
// names under one zone share that zone's text, and the enclosing names of
// a name are found by following parents, not by building strings.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

class NameTable {
public:
    using Id = uint32_t;
    static constexpr Id kNone = 0xFFFFFFFFu;
    // "." and the names ending in it hang below Root; any other text (no
    // final dot, or empty) below Bare, so every text reads back as itself.
    static constexpr Id Root = 0;

    NameTable();

    // The name's id, made when new.
    Id Intern(std::string_view text);
    // The name's id, or kNone when the table does not hold it.
    [[nodiscard]] Id Find(std::string_view text) const;

    // The names enclosing `text` that the table holds, longest first: calls
    // f(id, offset) where text.substr(offset) is that name's text. The
    // root and the bare root are left to the caller (offset == text.size()
    // for neither). Returns early when f returns true.
    template <class F>
    void ForEachHeld(std::string_view text, F&& f) const {
        SplitText(text, split_);
        auto [id, label] = Longest(text, split_);
        if (label == 0)
            Remember(text, id);
        else
            RememberMissing(text);
        if (id == kNone) return;
        // From here on parents say it all; the callback may look up in turn.
        size_t offset = label < split_.n ? split_.From(label).start : text.size();
        for (; id != Root && id != bare_; id = Parent(id)) {
            if (f(id, offset)) return;
            offset += Label(id).size() + 1;
        }
    }

    [[nodiscard]] Id Parent(Id id) const { return Get32(id); }
    // Each name's word for its owner: the store keeps its first record there.
    [[nodiscard]] uint32_t HeadOf(Id id) const {
        uint32_t v;
        std::memcpy(&v, &arena_[id + 4], 4);
        return v;
    }
    void SetHead(Id id, uint32_t v) { std::memcpy(&arena_[id + 4], &v, 4); }
    // Three bits of the owner's own (values 0 to 7).
    [[nodiscard]] uint8_t Flags(Id id) const { return static_cast<uint8_t>(static_cast<uint8_t>(arena_[id + 8]) >> 5); }
    void SetFlags(Id id, uint8_t f) {
        arena_[id + 8] = static_cast<char>((static_cast<uint8_t>(arena_[id + 8]) & 31) | (f & 7) << 5);
    }

    // The name's text, as interned.
    [[nodiscard]] std::string Text(Id id) const;
    void AppendText(Id id, std::string& out) const;

    [[nodiscard]] size_t size() const { return count_; }
    void Clear();
    // Room for `names` in all without growing: a loader that knows its
    // size saves the rehashing.
    void Reserve(size_t names);
    // Starts fetching the place where `text` is or would go, and no more:
    // a loader reading the next line hides the cache miss of a big table.
    void Prefetch(std::string_view text) const;

private:
    [[nodiscard]] uint32_t Get32(size_t at) const {
        uint32_t v;
        std::memcpy(&v, &arena_[at], 4);
        return v;
    }
    [[nodiscard]] std::string_view Label(Id id) const;
    Id Add(Id parent, std::string_view label, uint64_t hash);
    void Grow(size_t slots);
    void Place(Id id, uint64_t hash);
    [[nodiscard]] uint64_t HashOf(Id id) const;
    // The hash scaled to the groups: any count, no division.
    [[nodiscard]] size_t GroupOf(uint64_t hash) const;
    // A text cut into labels, with the hash of the name from each label on.
    // Kept from the last label to the first, the order they are hashed in.
    struct Piece {
        uint32_t start, len;
        uint64_t hash;
    };
    struct Split {
        Id top = 0;  // Root or the bare root
        size_t n = 0;
        std::vector<Piece> piece;
        // The label `from` labels after the text's first.
        [[nodiscard]] const Piece& From(size_t from) const { return piece[n - 1 - from]; }
    };
    void SplitText(std::string_view text, Split& s) const;
    [[nodiscard]] bool Same(Id id, std::string_view text, const Split& s, size_t from) const;
    // The held name for labels from..end of the split text, or kNone.
    [[nodiscard]] Id Lookup(std::string_view text, const Split& s, size_t from) const;
    // The longest held name the text ends with: its id and first label.
    [[nodiscard]] std::pair<Id, size_t> Longest(std::string_view text, const Split& s) const;

    // Node: parent (4 bytes), head (4), the flags and the label's length in
    // one byte (length 31 and up: 31, then the length in 4 more), the label.
    std::vector<char> arena_;
    mutable Split split_;  // reused: lookups do not nest
    // The last two names found: a question's name is looked up several
    // times, a host's name for its address and then for its reverse name.
    struct Memo {
        std::string text;
        Id id = kNone;
    };
    // Only names a question can carry: a file's megabyte word is not copied.
    static constexpr size_t kMemoMax = 255;
    void Remember(std::string_view text, Id id) const {
        if (text.size() > kMemoMax) return;
        Memo& m = memo_[memoNext_];
        memoNext_ ^= 1;
        m.text.assign(text);
        m.id = id;
    }
    [[nodiscard]] Id Recall(std::string_view text) const {
        for (const Memo& m : memo_)
            if (m.id != kNone && m.text == text) return m.id;
        return kNone;
    }
    mutable Memo memo_[2];
    // The last name not found, until a name is added: a cached name is
    // looked for here by the zone walk and again by the look-up.
    void RememberMissing(std::string_view text) const {
        if (text.size() > kMemoMax) return;
        missing_.assign(text);
        missingValid_ = true;
    }
    mutable std::string missing_;
    mutable bool missingValid_ = false;
    mutable unsigned memoNext_ = 0;
    // Open addressing by groups of one cache line: a byte of each name's
    // hash beside its id, so most probes read one line and no node. A
    // group fills from its front (names are never taken out one by one),
    // and the first empty place ends a probe.
    static constexpr size_t kGroup = 12;
    struct alignas(64) Group {
        uint8_t tag[16];  // 0: empty; the last four stay empty
        Id id[kGroup];
    };
    std::vector<Group> groups_;
    size_t count_ = 0;
    Id bare_ = 0;
};
