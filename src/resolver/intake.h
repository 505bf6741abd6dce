// Datagrams from the DNS sockets: queries from clients (ProcReq) and
// replies from other servers (ProcAns).
#pragma once

#include <string>
#include <string_view>

class Server;

namespace modDNS {

// How a message reached the server: a UDP datagram, or one message of a
// TCP connection (whose reply goes back on that connection).
enum class Transport { UDP, TCP };

// One query: logged, answered "not implemented" for opcodes, classes and
// types the server does not serve, otherwise made a request and checked.
// A query with one OPT record gets one in its reply; with a version above 0,
// BADVERS; with more than one, FORMERR. Over UDP a reply larger than the
// client takes is cut and marked truncated.
void ProcReq(Server& srv, const std::string& fromIP, int fromPort, std::string_view data,
             Transport transport = Transport::UDP);
// One reply: accepted only when it matches a waiting request's last query
// (ID, server address, question); its records are cached, negative answers
// remembered, and the requests waiting for that question looked at again.
// A truncated UDP reply is asked again over TCP of the same server.
void ProcAns(Server& srv, const std::string& fromIP, std::string_view data, Transport transport = Transport::UDP);
// The queries to `ip` that went out in this batch could not be sent: the
// requests that asked it ask their next server now.
void QueryNotSent(Server& srv, const std::string& ip);

}  // namespace modDNS
