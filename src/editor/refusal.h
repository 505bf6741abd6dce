// What a dialog's OK check says when it refuses the input: the message,
// its icon, and the field that gets the focus so the operator can mend it.
#pragma once

#include <string>

#include "base/platform.h"

enum class Field {
    None, Name, Data, Pref, TTL, Authority, Primary, EMail, IPFrom, IPTo, Mask, Gateway,
    Data6, Text, Service, Protocol, Priority, Weight, Port
};

struct Refusal {
    std::string Text;
    MsgIcon Icon = MsgIcon::Warning;
    Field Focus = Field::None;
    bool operator==(const Refusal&) const = default;
};
