// The look-up window's question and the reading of its reply: plain
// functions over bytes and text, so the window only shows what they give.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dns/section.h"

class Server;

namespace modLookup {

// One entry of the record type list, in the order the list shows them.
struct QueryType {
    const char* Entry;        // "<all>", "A", ...
    const char* Description;  // shown beside the list
    int Type;                 // the query type sent
};
// The last entry, "Other...", asks for a type number: its Type is kOtherType.
constexpr int kOtherType = 0;
extern const std::array<QueryType, 13> QueryTypes;
// The entry for a query type; the "A" entry for a type not in the list.
[[nodiscard]] const QueryType& QueryTypeOf(int type);
// The description of a type asked by its number: "Type 65280", with the
// mnemonic where it has one ("Type 99 ( SPF )").
[[nodiscard]] std::string OtherTypeDescription(int type);
// The typed name as the window keeps it: an address for PTR; for the types
// of old a name through CleanName; for the others one that also keeps "_"
// (_sip._tcp.example.com for SRV).
[[nodiscard]] std::string CleanTyped(std::string_view typed, int type);

// The query counter after `counter`: 1 to 65535, then 1 again.
[[nodiscard]] int32_t NextQueryId(int32_t counter);
// The name asked about: for PTR the reverse name of the address typed,
// otherwise the typed name with "." appended.
[[nodiscard]] std::string QuestionName(std::string_view typed, int type);
// One recursive query of class IN for the typed text.
[[nodiscard]] std::string BuildQuery(int32_t id, int type, std::string_view typed);

// Whether a datagram is the reply to query `id` about (`name`, `type`):
// a response of at least a header, with that ID, and, when it carries a
// question, that question.
enum class Verdict { Reply, NotAReply, OtherId, OtherQuestion };
[[nodiscard]] Verdict Match(std::string_view data, int32_t id, std::string_view name, int type);

// A record line of a decoded reply: which record of which section it shows.
struct RecordLine {
    size_t Line;      // index into Decoded::Lines
    ::Section Section;
    size_t Index;     // position of the record within its section on the wire
    std::string Name; // owner as decoded
    int RecType;
};

struct Decoded {
    std::vector<std::string> Lines;
    std::vector<RecordLine> Records;
    // The line that says the answer is empty or the name does not exist.
    std::optional<size_t> NegativeLine;
    bool Cut = false;  // the reply ended inside a question or record
};

// Appends the lines of a reply to a query of `type` for the text `typed`;
// what was appended before a failure stays in `out`.
void DecodeReply(std::string_view data, int type, std::string_view typed, Decoded& out);

// Where a query goes. An address alone asks Orvanel's own port when
// Orvanel listens there (127.0.0.1, its bound address, or, bound to none,
// any address of the machine), and port 53 elsewhere; "address:port"
// names the port.
struct Target {
    std::string IP;
    int Port = 53;
};
[[nodiscard]] std::optional<Target> ParseTarget(const Server& srv, std::string_view text, int ownPort);

// The look-up window's state between Start and the reply or Stop.
class Session {
public:
    explicit Session(Server& srv) : srv_(srv) {}

    // The next query for `typed`, to be sent to `target`; the session then
    // waits for its reply.
    [[nodiscard]] std::string Start(int type, std::string_view typed, const Target& target);
    // Gives up the query; a reply arriving later is ignored.
    void Stop() { waiting_ = false; }
    [[nodiscard]] bool Waiting() const { return waiting_; }
    [[nodiscard]] int32_t Counter() const { return counter_; }
    [[nodiscard]] const Target& Asked() const { return target_; }

    // A datagram from fromIP:fromPort. The reply awaited ends the wait and
    // is decoded (a failure while decoding is reported and leaves the lines
    // read so far); anything else is ignored and gives nothing.
    [[nodiscard]] std::optional<Decoded> Receive(const std::string& fromIP, int fromPort, std::string_view data);

private:
    Server& srv_;
    int32_t counter_ = 0;
    bool waiting_ = false;
    int type_ = 1;
    std::string typed_;
    std::string name_;
    Target target_;
};

}  // namespace modLookup
