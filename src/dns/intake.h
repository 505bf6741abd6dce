// Datagrams from the DNS sockets: queries from clients (ProcReq) and
// replies from other servers (ProcAns).
#pragma once

#include <string>
#include <string_view>

class Server;

namespace modDNS {

// One query: logged, answered "not implemented" for opcodes, classes and
// types the server does not serve, otherwise made a request and checked.
void ProcReq(Server& srv, const std::string& fromIP, int fromPort, std::string_view data);
// One reply: accepted only when it matches a waiting request's last query
// (ID, server address, question); its records are cached, negative answers
// remembered, and the requests waiting for that question looked at again.
void ProcAns(Server& srv, const std::string& fromIP, std::string_view data);

}  // namespace modDNS
