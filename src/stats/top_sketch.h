// The busiest keys (names, client addresses) of a stream, in fixed memory:
// a space-saving sketch. A key not held takes the slot of the least counted
// one and inherits its count as its possible error, so every key counted
// more often than total/kSlots is held, and while fewer keys than slots
// were seen every count is exact. Adding never allocates. A key may be
// added with a weight, when it stands for several of the stream (a sample).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace stats {

struct TopEntry {
    std::string key;
    uint64_t count = 0;  // at most `error` more than the true count
    uint64_t error = 0;
};

class TopSketch {
public:
    static constexpr size_t kSlots = 128;
    static constexpr size_t kKeyMax = 255;  // a longer key is counted by its first bytes

    TopSketch();
    TopSketch(const TopSketch&) = delete;
    TopSketch& operator=(const TopSketch&) = delete;

    void Add(std::string_view key, uint64_t weight = 1);
    void Clear();
    [[nodiscard]] size_t Size() const { return used_; }
    [[nodiscard]] uint64_t Total() const { return total_; }
    // Every held key, in no order (the reader sorts and merges).
    void AppendTo(std::vector<TopEntry>& out) const;
    // The bytes this sketch holds, fixed at construction.
    [[nodiscard]] static constexpr size_t Footprint() { return sizeof(Slot) * kSlots + sizeof(int16_t) * (kSlots + kIndex); }

private:
    static constexpr size_t kIndex = 2 * kSlots;  // open addressing, at most half full
    struct Slot {
        uint64_t count;
        uint64_t error;
        uint32_t hash;
        uint16_t heapAt;
        uint8_t len;
        char key[kKeyMax];
    };
    [[nodiscard]] int Find(std::string_view key, uint32_t hash) const;
    void IndexInsert(int slot);
    void IndexErase(int slot);
    void SiftDown(size_t at);
    void Swap(size_t a, size_t b);

    std::unique_ptr<Slot[]> slots_;
    std::unique_ptr<int16_t[]> heap_;   // slot numbers, a min-heap by count
    std::unique_ptr<int16_t[]> index_;  // slot numbers by hash, -1 free
    size_t used_ = 0;
    uint64_t total_ = 0;
};

// The busiest keys of the last `kMinutes` minutes: one sketch per minute,
// the oldest cleared as a new minute begins, merged when read.
class WindowedTop {
public:
    static constexpr int kMinutes = 10;

    // `minute` is minutes since the epoch of the caller's clock.
    void Add(std::string_view key, int64_t minute, uint64_t weight = 1);
    // The `n` busiest of the minutes up to `minute`, most counted first;
    // each count is the least it surely has (exact while a minute saw
    // fewer keys than slots).
    [[nodiscard]] std::vector<TopEntry> Top(size_t n, int64_t minute) const;
    // All that was counted in the window.
    [[nodiscard]] uint64_t Total(int64_t minute) const;
    void Clear();

private:
    [[nodiscard]] bool Live(size_t i, int64_t minute) const {
        return minutes_[i] > minute - kMinutes && minutes_[i] <= minute;
    }
    TopSketch sketches_[kMinutes];
    int64_t minutes_[kMinutes] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

}  // namespace stats
