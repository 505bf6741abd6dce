/*
 * Runs the server from start-up to exit and passes on what arrives in between. Data is loaded
 * before the sockets open, and a restart goes through the same start and stop steps. Incoming DNS
 * messages are sorted by their header and handed to the resolver or the NOTIFY code, while the
 * timer walk deals with requests whose time is up. What was queued for sending goes out at the end
 * of a batch. ServerRunning decides whether DNS questions and answers are taken.
 */
#include "server/services.h"

#include <algorithm>
#include <fstream>
#include <optional>

#include "dhcp/dhcp.h"
#include "resolver/intake.h"
#include "server/record_files.h"
#include "resolver/request.h"
#include "base/atomic_file.h"
#include "base/ip.h"
#include "base/port_holder.h"
#include "server/server.h"
#include "server/settings.h"

namespace modMain {

// Starts from the defaults, so a missing orvanel.ini leaves those and nothing of earlier options
// survives. When parsing reports a failure, the values it returned are used all the same.
void LoadOptions(Server& srv) {
    srv.Options = Settings{};
    std::ifstream in(srv.PathOf("orvanel.ini"), std::ios::binary);
    if (!in) return;
    OptionsRead read = ParseOptions(in);
    srv.Options = read.Values;
    if (read.Failure) ReportError(srv, "modMain LoadOptions", "", Failure{6, *read.Failure});
}

// The order matters: StartServices reads DNSBIND from the options, and the sockets open last, once
// records, cache and leases have been loaded.
void Startup(Server& srv) {
    srv.Random.seed(srv.Entropy());
    LoadOptions(srv);
    modDNS::LoadPerm(srv);
    AddLine(srv, "Loading cache...");
    modDNS::LoadFile(srv, srv.PathOf("named.cache"), false, false);
    AddLine(srv, "Loading DHCP Leases...");
    modDHCP::Load(srv);
    StartServices(srv);
}

// Binds DNS first and gives up when that fails, so no DHCP socket is opened then. A DHCP scope
// that fails is logged and the loop goes on to the next.
void StartServices(Server& srv) {
    try {
        const std::string& bind = srv.Options.DNSBIND;
        // The operator's message gains what the system knows about the
        // failure, on a paragraph of its own.
        auto detail = [&](const SocketError& err) {
            const std::string text = srv.net.DNSBindDetail(bind, err);
            return text.empty() ? text : "\n\n" + text;
        };
        if (bind.empty()) {
            if (auto err = srv.net.BindDNS("")) {
                AddLine(srv, "Binding DNS service failed - DNS service not started!");
                srv.ServerRunning = false;
                srv.op.ShowMessage("Could not start DNS service!\n\n" + BindFailureHeadline(*err, srv.ProgramPath) +
                                       detail(*err),
                                   MsgIcon::Warning, MsgButtons::OK);
                return;
            }
            AddLine(srv, "DNS service started.");
        } else {
            if (auto err = srv.net.BindDNS(bind)) {
                AddLine(srv, "Binding DNS service to " + bind + " failed - DNS service not started!");
                srv.ServerRunning = false;
                srv.op.ShowMessage("Could not start DNS service on " + bind + detail(*err), MsgIcon::Warning,
                                   MsgButtons::OK);
                return;
            }
            AddLine(srv, "DNS service started on " + bind);
        }
        srv.op.ServiceStateChanged(true);
        for (const auto& scope : srv.DHCPIfs) {
            const int n = srv.DHCPSockets + 1;
            // Receive buffers exist for sockets 1 to 10 only; and a second
            // socket for the same address would answer every client twice.
            const auto first = srv.DHCPSlots.begin() + 1;
            // The search covers the slots handed out so far: with two in use n is 3, and slots 1
            // and 2 are compared. For the first scope the range is empty. The min keeps the end
            // inside the array.
            const auto last = srv.DHCPSlots.begin() + std::min(n, static_cast<int>(srv.DHCPSlots.size()));
            const bool bound = std::any_of(first, last, [&](const DhcpSocket& s) { return s.Address == scope.IPaddr; });
            if (n >= static_cast<int>(srv.DHCPSlots.size()) || bound) {
                AddLine(srv, "Binding DHCP service to " + scope.IPaddr + " failed!");
                continue;
            }
            srv.DHCPSockets = n;
            srv.DHCPSlots[static_cast<size_t>(n)].Address = scope.IPaddr;
            if (srv.net.BindDHCP(n, scope.IPaddr))
                AddLine(srv, "Binding DHCP service to " + scope.IPaddr + " failed!");
            else
                AddLine(srv, "DHCP service started on " + scope.IPaddr);
        }
        srv.ServerRunning = true;
        modDNS::NotifyTick(srv);
        modDNS::SecondaryTick(srv);
    } catch (...) {
        ReportError(srv, "modMain StartServices");
    }
}

// A toggle: starts a stopped server and stops a running one. Stopping discards the open requests
// but leaves records and leases in memory.
void StartStop(Server& srv) {
    try {
        if (!srv.ServerRunning) {
            StartServices(srv);
            return;
        }
        srv.TimerEnabled = false;
        srv.net.SetTimer(false);
        srv.DNSRequests.clear();
        srv.net.CloseDNS();
        for (int i = 1; i <= srv.DHCPSockets; ++i) {
            srv.net.CloseDHCP(i);
            srv.DHCPSlots[static_cast<size_t>(i)].Address.clear();
        }
        // Reset after the loop, which needs the count to know which slots to close.
        srv.DHCPSockets = 0;
        AddLine(srv, "Server paused.");
        srv.ServerRunning = false;
        srv.op.ServiceStateChanged(false);
    } catch (...) {
        ReportError(srv, "frmMain mnuStartStop");
    }
}

// The running state is noted first because StartStop clears it. A server that was stopped stays
// stopped, with named.perm loaded anew.
void RestartServices(Server& srv) {
    const bool wasRunning = srv.ServerRunning;
    if (wasRunning) StartStop(srv);
    modDNS::LoadPerm(srv);
    if (wasRunning) StartServices(srv);
}

void ClearCache(Server& srv) {
    try {
        if (srv.op.ShowMessage("Are you sure you want to clear the cached records ?", MsgIcon::Question,
                               MsgButtons::YesNo, MsgAnswer::No) != MsgAnswer::Yes)
            return;
        srv.DNSRecords.RemoveCached();
        AddLine(srv, "Cache cleared by operator");
    } catch (...) {
        ReportError(srv, "frmMain mnuClearCache");
    }
}

// Writes the cache in memory to named.cache, the file Startup loads, and opens that. A failed
// write ends here, so an outdated file is not shown as the current cache.
void ViewCache(Server& srv) {
    try {
        const std::string path = srv.PathOf("named.cache");
        if (auto failure = WriteFileAtomic(path, modDNS::CacheText(srv))) {
            ReportError(srv, "frmMain mnuViewCache", "", *failure);
            return;
        }
        if (!srv.op.OpenTextFile(path)) srv.op.ShowMessage("Could not open the text editor !", MsgIcon::Warning, MsgButtons::OK);
    } catch (...) {
        ReportError(srv, "frmMain mnuViewCache");
    }
}

namespace {
// Queries that could not be sent send their requests on to the next
// server, whose queries go out in the next round; each round takes a
// server off those requests' lists, and a long list is cut short here
// (its requests then wait for their time-outs).
constexpr int kMaxSendRounds = 32;
// The soonest a wake is asked for: a time-out due in 3 ms, or already past, gets its wake after 10
// ms, one due in 50 ms at its own time.
constexpr std::chrono::milliseconds kWakeGrain{10};
}  // namespace

void EndBatch(Server& srv) {
    // Before the flush, so that DHCP replies go out after the changed leases were saved.
    modDHCP::SaveIfChanged(srv);
    for (int round = 0; round < kMaxSendRounds; ++round) {
        std::vector<std::string> unsent;
        for (const auto& f : srv.net.Flush()) {
            if (f.Label.empty())
                AddLine(srv, "Winsock Error sending DHCP messages.");
            else
                AddLine(srv, f.Label + " Error " + std::to_string(f.Error.Number) + " " + f.Error.Description);
            // An address is listed once however many queries to it failed: three failures to one
            // server give a single QueryNotSent call. Failures under other labels are only logged.
            if (f.Label == "XR-WS" && !f.To.empty() && std::find(unsent.begin(), unsent.end(), f.To) == unsent.end())
                unsent.push_back(f.To);
        }
        if (unsent.empty()) break;
        for (const auto& ip : unsent) modDNS::QueryNotSent(srv, ip);
    }
    // Last, so that send errors from the rounds above are included.
    FlushLog(srv);
}

void CheckTimeOuts(Server& srv) {
    try {
        const Timestamp now = srv.Now();
        auto& reqs = srv.DNSRequests;
        std::optional<Timestamp> next;
        for (size_t i = 0; i < reqs.size();) {
            const clDNSRequest& r = *reqs[i];
            if (r.StaleDue(now)) (void)reqs[i]->AnswerStale();
            // Counted before Check runs, while LastQIP and LastQID still name the query that timed
            // out. A request waiting for a sub-request, or with no last address, has no server to
            // charge.
            if (r.TimeOut < now && !r.WaitingSub() && !r.LastQIP.empty())
                srv.Stats.UpstreamTimeout(modIP::IPToNumber(r.LastQIP), r.LastQID);
            if (reqs[i]->TimeOut < now && reqs[i]->Check()) {
                // The next request moves into position i, so stepping on would skip it.
                reqs.erase(reqs.begin() + static_cast<long>(i));
                continue;
            }
            if (reqs[i]->Awaiting() && (!next || reqs[i]->TimeOut < *next)) next = reqs[i]->TimeOut;
            // A default Timestamp means no stale answer is to come and must not win as the
            // earliest.
            if (const Timestamp stale = reqs[i]->StaleAt(); stale != Timestamp{} && (!next || stale < *next))
                next = stale;
            ++i;
        }
        // A wake serves only the earliest time-out asked for: the next one
        // of the queries still out (or of an answer from expired records)
        // is due then, not at the next tick. A few milliseconds later are
        // nothing to a client and keep this walk rare under load.
        if (next) srv.net.WakeAt(std::max(*next, now + kWakeGrain));
    } catch (...) {
        ReportError(srv, "frmMain Timer");
    }
}

void TimerTick(Server& srv) {
    try {
        CheckTimeOuts(srv);
        auto& reqs = srv.DNSRequests;
        if (!reqs.empty()) {
            // A tick counts as one second, so the cache is cleaned on the 60th tick that finds
            // requests open. Ticks without any add nothing.
            srv.TimerMs += 1000;
            if (srv.TimerMs >= 60000) {
                srv.DNSRecords.CleanCache();
                srv.TimerMs = 0;
            }
        } else if (!modDNS::NotifyPending(srv) && srv.Secondaries.Zones.empty()) {
            // No request is open, no notify is pending and there is no secondary zone. With such a
            // zone the timer keeps running, since refreshes and expiry are driven from here.
            srv.TimerEnabled = false;
            srv.net.SetTimer(false);
            srv.TimerMs = 0;
        }
        modDNS::NotifyTick(srv);
        modDNS::SecondaryTick(srv);
    } catch (...) {
        ReportError(srv, "frmMain Timer");
    }
}

namespace {
// The top bit of the third header byte marks a reply. Callers first make sure of 12 bytes, the
// length of a DNS header, as nothing is checked here.
bool IsReply(std::string_view data) { return (static_cast<unsigned char>(data[2]) & 0x80) != 0; }
// Takes the four opcode bits: 0x24 shifted right by 3 is 4, a NOTIFY. 0xA4, with the reply bit
// set, gives 4 too, so IsReply has to be asked first.
bool IsNotify(std::string_view data) { return ((static_cast<unsigned char>(data[2]) >> 3) & 0x0F) == 4; }
}  // namespace

void OnDNSDatagram(Server& srv, const std::string& fromIP, int fromPort, std::string_view data) {
    try {
        if (!srv.ServerRunning || data.size() < 12) return;
        if (IsReply(data))
            modDNS::ProcAns(srv, fromIP, data);
        else if (IsNotify(data))
            modDNS::ProcNotify(srv, fromIP, fromPort, data, false);
        else
            modDNS::ProcReq(srv, fromIP, fromPort, data);
    } catch (...) {
        ReportError(srv, "frmMain WSDNS", "bytesTotal " + std::to_string(data.size()));
    }
}

void OnQueryDatagram(Server& srv, const std::string& fromIP, int /*fromPort*/, std::string_view data) {
    try {
        // A query arriving here is never answered.
        if (!srv.ServerRunning || data.size() < 12 || !IsReply(data)) return;
        // Goes first: a reply claimed here answers a NOTIFY and is kept from ProcAns.
        if (modDNS::NotifyAnswered(srv, fromIP, data)) return;
        modDNS::ProcAns(srv, fromIP, data);
    } catch (...) {
        ReportError(srv, "frmMain WSDNS2", "bytesTotal " + std::to_string(data.size()));
    }
}

void OnDNSStream(Server& srv, const std::string& fromIP, int fromPort, std::string_view data) {
    try {
        // A client's connection carries questions only.
        if (!srv.ServerRunning || data.size() < 12 || IsReply(data)) return;
        if (IsNotify(data))
            modDNS::ProcNotify(srv, fromIP, fromPort, data, true);
        else
            modDNS::ProcReq(srv, fromIP, fromPort, data, modDNS::Transport::TCP);
    } catch (...) {
        ReportError(srv, "frmMain WSDNS", "bytesTotal " + std::to_string(data.size()));
    }
}

void OnQueryStream(Server& srv, const std::string& fromIP, std::string_view data) {
    try {
        if (!srv.ServerRunning || data.size() < 12 || !IsReply(data)) return;
        modDNS::ProcAns(srv, fromIP, data, modDNS::Transport::TCP);
    } catch (...) {
        ReportError(srv, "frmMain WSDNS2", "bytesTotal " + std::to_string(data.size()));
    }
}

// ServerRunning is not looked at: the id alone ties a message to its transfer.
void OnTransferMessage(Server& srv, uint64_t id, std::string_view data) {
    try {
        modDNS::SecondaryMessage(srv, id, data);
    } catch (...) {
        ReportError(srv, "modMain OnTransferMessage", "bytesTotal " + std::to_string(data.size()));
    }
}

void OnTransferEnd(Server& srv, uint64_t id, const std::string& why) {
    try {
        modDNS::SecondaryEnd(srv, id, why);
    } catch (...) {
        ReportError(srv, "modMain OnTransferEnd");
    }
}

void OnDHCPDatagram(Server& srv, int index, const std::string& fromIP, std::string_view data) {
    // Slot 0 is never used, so valid indexes run from 1 to the last slot.
    if (index <= 0 || index >= static_cast<int>(srv.DHCPSlots.size())) return;
    modDHCP::Receive(srv, index, data, fromIP);
}

// False keeps the program open, and only a user's No gives it. The other reasons are allowed
// without a question, even when logging them throws.
bool QueryUnload(Server& srv, CloseReason reason) {
    try {
        switch (reason) {
            case CloseReason::User:
                if (srv.op.ShowMessage("Exit Orvanel ?", MsgIcon::Question, MsgButtons::YesNo) == MsgAnswer::No)
                    return false;
                AddLine(srv, "Program was closed by user.");
                break;
            case CloseReason::SessionEnd: AddLine(srv, "Program was closed because the system is shutting down."); break;
            case CloseReason::TaskManager: AddLine(srv, "Program was closed through the task manager."); break;
            case CloseReason::DesktopSessionEnd:
                AddLine(srv, "Program was closed because the desktop session ended.");
                break;
            case CloseReason::Other: break;
        }
    } catch (...) {
        ReportError(srv, "frmMain QueryUnload", "UnloadMode " + std::to_string(static_cast<int>(reason)));
    }
    return true;
}

// Cache and leases are written before the sockets close, and the log is flushed before it is
// closed.
void Unload(Server& srv) {
    try {
        modDNS::saveCache(srv);
        modDHCP::Save(srv);
        srv.net.CloseDNS();
        for (int i = 1; i <= srv.DHCPSockets; ++i) srv.net.CloseDHCP(i);
        srv.DHCPSockets = 0;
        FlushLog(srv);
        CloseLog(srv);
    } catch (...) {
        ReportError(srv, "frmMain Unload");
    }
}

}  // namespace modMain
