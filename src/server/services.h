// The spine of the program: start-up order, binding and pausing the
// services, datagram dispatch, the one-second timer and the orderly end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class Server;

namespace modMain {

// Reads orvanel.ini into the settings; a missing file leaves the defaults.
void LoadOptions(Server& srv);

// Start-up after the local addresses are known: settings, permanent
// records, cache, leases, then the sockets.
void Startup(Server& srv);

// Binds the DNS socket and one DHCP socket per scope; sets ServerRunning.
void StartServices(Server& srv);
// The pause command: pauses a running server or starts a paused one.
void StartStop(Server& srv);
// Reloads the permanent records into the server: pauses it if it runs,
// LoadPerm, and starts it again if it was running (new scopes get their
// sockets). The cache stays.
void RestartServices(Server& srv);

// The operator's cache commands: clear every cached record (after the
// question, No by default) and show named.cache in the text editor.
void ClearCache(Server& srv);
void ViewCache(Server& srv);

// The end of every batch of work: dhcp.dat if the leases changed (before
// the replies that grant them leave), the queued datagrams, each failed one
// logged with its sender's label, then the log lines.
void EndBatch(Server& srv);

// Every 1000 ms while enabled: looks again at requests whose time-out has
// passed and, every 60 seconds of pending requests, cleans the cache.
void TimerTick(Server& srv);
// Looks again at the requests whose time-out has passed (the timer does,
// and so does a wake-up asked for a time-out shorter than its second).
void CheckTimeOuts(Server& srv);

// A datagram on the DNS server socket, the outgoing query socket, or DHCP
// socket `index`.
void OnDNSDatagram(Server& srv, const std::string& fromIP, int fromPort, std::string_view data);
void OnQueryDatagram(Server& srv, const std::string& fromIP, int fromPort, std::string_view data);
void OnDHCPDatagram(Server& srv, int index, const std::string& fromIP, std::string_view data);
// One whole message of a TCP client's connection to the DNS port, and one
// reply that came over TCP from a server asked again that way.
void OnDNSStream(Server& srv, const std::string& fromIP, int fromPort, std::string_view data);
void OnQueryStream(Server& srv, const std::string& fromIP, std::string_view data);
// One message of zone transfer `id` from a primary, and the end of its
// connection that came from the primary's side.
void OnTransferMessage(Server& srv, uint64_t id, std::string_view data);
void OnTransferEnd(Server& srv, uint64_t id, const std::string& why);

// SessionEnd: the system going down (SIGTERM); DesktopSessionEnd: the
// operator logging out of the desktop.
enum class CloseReason { User, SessionEnd, TaskManager, Other, DesktopSessionEnd };
// The close request: asks the operator when the user closes; false when refused.
bool QueryUnload(Server& srv, CloseReason reason);
// The close: writes the cache and the leases, closes the sockets and the log.
void Unload(Server& srv);

}  // namespace modMain
