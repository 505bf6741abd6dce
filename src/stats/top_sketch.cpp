/*
 * Counts weighted keys approximately, in arrays allocated once at construction. Each sketch keeps
 * three views of the same slots: the slots themselves, a min-heap of slot numbers by count, and an
 * open-addressed hash index. Add finds or claims a slot through the index, then restores the heap,
 * so the least count is at hand when a slot must be reused. The windowed class spreads the stream
 * over a ring of sketches by minute and merges the live ones when read.
 */
#include "stats/top_sketch.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace stats {

namespace {
uint32_t Hash(std::string_view key) {
    uint32_t h = 2166136261u;  // FNV-1a
    for (char c : key) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
}
}  // namespace

TopSketch::TopSketch()
    : slots_(new Slot[kSlots]), heap_(new int16_t[kSlots]), index_(new int16_t[kIndex]) {
    Clear();
}

void TopSketch::Clear() {
    used_ = 0;
    total_ = 0;
    std::fill_n(index_.get(), kIndex, int16_t{-1});
}

// Ends because at most 128 of the 256 index cells are filled, so each probe run reaches a -1. The
// hash is compared first to spare most byte comparisons.
int TopSketch::Find(std::string_view key, uint32_t hash) const {
    for (size_t i = hash % kIndex;; i = (i + 1) % kIndex) {
        const int s = index_[i];
        if (s < 0) return -1;
        const Slot& slot = slots_[static_cast<size_t>(s)];
        if (slot.hash == hash && slot.len == key.size() && std::memcmp(slot.key, key.data(), key.size()) == 0)
            return s;
    }
}

void TopSketch::IndexInsert(int slot) {
    size_t i = slots_[static_cast<size_t>(slot)].hash % kIndex;
    while (index_[i] >= 0) i = (i + 1) % kIndex;
    index_[i] = static_cast<int16_t>(slot);
}

void TopSketch::IndexErase(int slot) {
    size_t i = slots_[static_cast<size_t>(slot)].hash % kIndex;
    while (index_[i] != slot) i = (i + 1) % kIndex;
    // Linear probing without tombstones: pull later entries of the run back
    // over the hole where their home allows.
    for (size_t j = (i + 1) % kIndex;; j = (j + 1) % kIndex) {
        const int s = index_[j];
        if (s < 0) break;
        const size_t home = slots_[static_cast<size_t>(s)].hash % kIndex;
        // An entry stays if its home lies after the hole i and up to j, going round the end. With
        // i = 255 and j = 0, home 0 stays, while home 255 moves back into the hole; left at 0, it
        // would be cut off from its home by the -1.
        const bool between = i <= j ? (home > i && home <= j) : (home > i || home <= j);
        if (between) continue;
        index_[i] = index_[j];
        i = j;
    }
    index_[i] = -1;
}

void TopSketch::Swap(size_t a, size_t b) {
    std::swap(heap_[a], heap_[b]);
    // heapAt must follow each move, since Add starts SiftDown from it.
    slots_[static_cast<size_t>(heap_[a])].heapAt = static_cast<uint16_t>(a);
    slots_[static_cast<size_t>(heap_[b])].heapAt = static_cast<uint16_t>(b);
}

// Sifting one way is enough: weights are unsigned, so a count in place can only grow.
void TopSketch::SiftDown(size_t at) {
    for (;;) {
        size_t least = at;
        for (size_t c = 2 * at + 1; c <= 2 * at + 2 && c < used_; ++c)
            if (slots_[static_cast<size_t>(heap_[c])].count < slots_[static_cast<size_t>(heap_[least])].count)
                least = c;
        if (least == at) return;
        Swap(at, least);
        at = least;
    }
}

void TopSketch::Add(std::string_view key, uint64_t weight) {
    if (key.size() > kKeyMax) key = key.substr(0, kKeyMax);
    const uint32_t hash = Hash(key);
    total_ += weight;
    int s = Find(key, hash);
    if (s < 0) {
        uint64_t inherited = 0;
        if (used_ < kSlots) {
            // A new slot enters at the heap's end with count 0, the least.
            s = static_cast<int>(used_);
            heap_[used_] = static_cast<int16_t>(s);
            slots_[used_].heapAt = static_cast<uint16_t>(used_);
            ++used_;
            // Count 0 belongs at the root; lift it there.
            for (size_t at = used_ - 1; at > 0; at = (at - 1) / 2) Swap(at, (at - 1) / 2);
        } else {
            s = heap_[0];
            // Must come before the slot's hash is overwritten, since IndexErase finds the cell by
            // the old hash.
            IndexErase(s);
            inherited = slots_[static_cast<size_t>(s)].count;
        }
        Slot& slot = slots_[static_cast<size_t>(s)];
        // If the least count is 7, a new key of weight 1 ends with count 8 and error 7, and Top
        // credits it with 1. The root keeps its count here, so the heap stays in order until the
        // weight is added.
        slot.count = inherited;
        slot.error = inherited;
        slot.hash = hash;
        slot.len = static_cast<uint8_t>(key.size());
        std::memcpy(slot.key, key.data(), key.size());
        IndexInsert(s);
    }
    Slot& slot = slots_[static_cast<size_t>(s)];
    slot.count += weight;
    SiftDown(slot.heapAt);
}

void TopSketch::AppendTo(std::vector<TopEntry>& out) const {
    for (size_t i = 0; i < used_; ++i) {
        const Slot& s = slots_[i];
        out.push_back({std::string(s.key, s.len), s.count, s.error});
    }
}

void WindowedTop::Add(std::string_view key, int64_t minute, uint64_t weight) {
    // The second modulo keeps negative minutes in range: -1 gives 9, and 23 gives 3.
    const size_t i = static_cast<size_t>(((minute % kMinutes) + kMinutes) % kMinutes);
    if (minutes_[i] != minute) {
        sketches_[i].Clear();
        minutes_[i] = minute;
    }
    sketches_[i].Add(key, weight);
}

std::vector<TopEntry> WindowedTop::Top(size_t n, int64_t minute) const {
    std::vector<TopEntry> all;
    for (size_t i = 0; i < kMinutes; ++i)
        if (Live(i, minute)) sketches_[i].AppendTo(all);
    std::unordered_map<std::string, TopEntry> merged;
    // Counts and errors add up separately: 8 with error 7 in one minute and 3 with error 0 in
    // another give 11 - 7 = 4.
    for (auto& e : all) {
        TopEntry& m = merged[e.key];
        m.count += e.count;
        m.error += e.error;
    }
    std::vector<TopEntry> out;
    out.reserve(merged.size());
    // Ranked by what each key surely has: a key that took a slot late
    // inherits a count it may never have earned.
    for (auto& [key, e] : merged) out.push_back({key, e.count - e.error, 0});
    std::sort(out.begin(), out.end(), [](const TopEntry& a, const TopEntry& b) {
        // Equal counts fall back to the key, so the order does not depend on the hash map's.
        return a.count != b.count ? a.count > b.count : a.key < b.key;
    });
    if (out.size() > n) out.resize(n);
    return out;
}

uint64_t WindowedTop::Total(int64_t minute) const {
    uint64_t t = 0;
    for (size_t i = 0; i < kMinutes; ++i)
        if (Live(i, minute)) t += sketches_[i].Total();
    return t;
}

void WindowedTop::Clear() {
    for (size_t i = 0; i < kMinutes; ++i) {
        sketches_[i].Clear();
        minutes_[i] = -1;
    }
}

}  // namespace stats
