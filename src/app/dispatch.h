// The one way into the server's work. Every entry point (socket readiness,
// the timer, a signal, a window command) runs through Dispatch::Run, which
// ends the batch afterwards: dhcp.dat written if the leases changed, the
// queued datagrams sent, the log lines handed on, the windows refreshed.
//
// A modal dialog or message box runs a nested event loop; a Dispatch::Hold
// around it keeps the sockets and the timer quiet meanwhile, so no datagram
// or tick is handled in the middle of the handler that opened it.
#pragma once

#include <functional>
#include <vector>

class Server;

class Dispatch {
public:
    // The program's dispatch; `hold` is told when the first hold starts
    // (true) and the last one ends (false).
    Dispatch(Server& srv, std::function<void(bool)> hold = {});
    ~Dispatch();
    Dispatch(const Dispatch&) = delete;
    Dispatch& operator=(const Dispatch&) = delete;

    // Runs `work` and ends the batch; inside it the server's time is the
    // batch's start (see Server::Now). Without a dispatch (a widget test on
    // its own) it just runs `work`.
    static void Run(const std::function<void()>& work);
    // True while some Run is on the stack.
    [[nodiscard]] static bool InBatch();
    // False before the program's dispatch exists (and in tests without one).
    [[nodiscard]] static bool Exists() { return current_ != nullptr; }

    // After each batch, once the core's part is done: the windows refresh.
    std::function<void()> afterBatch;

    // Counted: the sockets and the timer are held while any Hold exists.
    class Hold {
    public:
        Hold();
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
    };
    [[nodiscard]] static bool Held();

    // A socket of a window (the look-up window's) learns of the hold as
    // the program's own sockets do: `told` hears true when the first Hold
    // starts and false when the last one ends, for as long as the watch
    // exists.
    class HoldWatch {
    public:
        explicit HoldWatch(std::function<void(bool held)> told);
        ~HoldWatch();
        HoldWatch(const HoldWatch&) = delete;
        HoldWatch& operator=(const HoldWatch&) = delete;

    private:
        friend class Dispatch;
        std::function<void(bool)> told_;
    };

private:
    static void Tell(bool held);
    static Dispatch* current_;
    static int holds_;
    static std::vector<HoldWatch*> watches_;
    Server& srv_;
    std::function<void(bool)> hold_;
    int depth_ = 0;
};
