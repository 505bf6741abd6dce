/*
 * Adds up a name's expanded length across its pointers, so that compression cannot hide an
 * oversized name.
 */
#include "dns/message_reader.h"

namespace modDNS {

bool NameComplete(std::string_view msg, size_t at) {
    size_t length = 0;
    for (int hops = 0; hops <= 64;) {
        if (at >= msg.size()) return false;
        const unsigned n = static_cast<unsigned char>(msg[at]);
        // The closing zero byte counts too: labels totalling 254 bytes pass, 255 do not.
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
