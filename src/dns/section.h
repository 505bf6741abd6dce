// The sections of a DNS message, and a value per section of records.
#pragma once

#include <cstddef>

// Numbered as the header counts them, the question first.
enum class Section { Question = 1, Answer = 2, Authority = 3, Additional = 4 };

// The sections that hold records, in the order of the message.
inline constexpr Section kRecordSections[] = {Section::Answer, Section::Authority, Section::Additional};

// The section's place among the header's four counts, 0 for the question.
[[nodiscard]] constexpr size_t CountIndex(Section s) { return static_cast<size_t>(s) - 1; }

// One T for each section of records, in message order.
template <class T>
class PerSection {
public:
    T& operator[](Section s) { return at_[Slot(s)]; }
    const T& operator[](Section s) const { return at_[Slot(s)]; }
    T* begin() { return at_; }
    T* end() { return at_ + 3; }
    const T* begin() const { return at_; }
    const T* end() const { return at_ + 3; }

private:
    static constexpr size_t Slot(Section s) { return static_cast<size_t>(s) - static_cast<size_t>(Section::Answer); }
    T at_[3]{};
};
