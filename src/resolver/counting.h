// Where a request's reply came from, as the counters file it.
#pragma once

#include "stats/counters.h"

class clDNSRequest;

namespace modDNS {

// Judged as the reply leaves: the RCODE first, then whether another server
// was asked, then the source of the first record (answers, else authority).
[[nodiscard]] stats::Source AnswerSource(const clDNSRequest& req);

}  // namespace modDNS
