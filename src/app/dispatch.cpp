#include "app/dispatch.h"

#include <algorithm>

#include "server/log.h"
#include "server/server.h"
#include "server/services.h"

Dispatch* Dispatch::current_ = nullptr;
int Dispatch::holds_ = 0;
std::vector<Dispatch::HoldWatch*> Dispatch::watches_;

Dispatch::Dispatch(Server& srv, std::function<void(bool)> hold) : srv_(srv), hold_(std::move(hold)) {
    current_ = this;
    if (holds_ > 0 && hold_) hold_(true);
}

Dispatch::~Dispatch() {
    if (current_ == this) current_ = nullptr;
}

void Dispatch::Run(const std::function<void()>& work) {
    Dispatch* d = current_;
    if (!d) {
        work();
        return;
    }
    {
        Server::BatchTime time(d->srv_);
        ++d->depth_;
        try {
            work();
        } catch (...) {
            // The handlers catch their own failures; one that escapes must not
            // reach the event loop, which would end the program.
            modMain::ReportError(d->srv_, "frmMain Dispatch");
        }
        --d->depth_;
        modMain::EndBatch(d->srv_);
    }
    if (d->afterBatch) d->afterBatch();
}

bool Dispatch::InBatch() { return current_ && current_->depth_ > 0; }

Dispatch::Hold::Hold() {
    if (holds_++ > 0) return;
    if (current_ && current_->hold_) current_->hold_(true);
    Tell(true);
}

Dispatch::Hold::~Hold() {
    if (--holds_ > 0) return;
    if (current_) {
        // The batch that opened the box goes on at the present time.
        current_->srv_.RefreshBatchTime();
        if (current_->hold_) current_->hold_(false);
    }
    Tell(false);
}

Dispatch::HoldWatch::HoldWatch(std::function<void(bool)> told) : told_(std::move(told)) { watches_.push_back(this); }

Dispatch::HoldWatch::~HoldWatch() { std::erase(watches_, this); }

void Dispatch::Tell(bool held) {
    // A copy: a watch told may end another one.
    const std::vector<HoldWatch*> watches = watches_;
    for (HoldWatch* w : watches)
        if (std::find(watches_.begin(), watches_.end(), w) != watches_.end() && w->told_) w->told_(held);
}

bool Dispatch::Held() { return holds_ > 0; }
