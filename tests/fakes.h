// The core's fakes: a clock moved by hand, senders and services that record
// what was sent, and an operator whose answers the test scripts.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/platform.h"
#include "server/server.h"

class FakeClock : public Clock {
public:
    // 2026-03-14 12:00:00 UTC, a fixed and unremarkable moment.
    Timestamp now = Timestamp(std::chrono::seconds(1773489600));
    Timestamp Now() const override { return now; }
    void Advance(double seconds) {
        now += std::chrono::duration_cast<Timestamp::duration>(std::chrono::duration<double>(seconds));
    }
};

struct SentDatagram {
    std::string ip;
    int port;
    std::string data;
    std::string label;  // the sender's label for a failure found later
};

class FakeSender : public DatagramSender {
public:
    std::vector<SentDatagram> sent;
    std::optional<SocketError> fail;         // when set, every send fails with it at once
    std::optional<SocketError> failAtFlush;  // when set, every send is accepted and fails at the batch's end
    std::optional<SocketError> Send(const std::string& ip, int port, std::string_view data,
                                    std::string_view label = {}) override {
        if (fail) return fail;
        sent.push_back({ip, port, std::string(data), std::string(label)});
        return std::nullopt;
    }
};

class FakeServices : public Services {
public:
    FakeSender dns, query, tcp, queryTcp;
    std::map<int, FakeSender> dhcp;
    bool dnsBound = false;
    std::string dnsAddress;
    std::optional<SocketError> dnsBindFailure;
    std::string dnsBindDetail;       // what DNSBindDetail answers
    std::string dnsBindDetailAsked;  // the address it was last asked about
    std::vector<std::string> dhcpRefused;  // scope addresses whose bind fails
    std::map<int, std::string> dhcpBound;
    bool timer = false;

    std::optional<SocketError> BindDNS(const std::string& address) override {
        if (dnsBindFailure) return dnsBindFailure;
        dnsBound = true;
        dnsAddress = address;
        return std::nullopt;
    }
    std::string DNSBindDetail(const std::string& address, const SocketError&) override {
        dnsBindDetailAsked = address;
        return dnsBindDetail;
    }
    void CloseDNS() override { dnsBound = false; }
    std::optional<SocketError> BindDHCP(int index, const std::string& address) override {
        for (const auto& a : dhcpRefused)
            if (a == address) return SocketError{99, "Cannot assign requested address"};
        dhcpBound[index] = address;
        dhcp[index];
        return std::nullopt;
    }
    void CloseDHCP(int index) override {
        dhcpBound.erase(index);
        dhcp.erase(index);
    }
    void SetTimer(bool enabled) override { timer = enabled; }
    std::vector<Timestamp> wakes;  // every time a look at the time-outs was asked for
    // The one wake the app's services keep: an earlier time replaces a
    // later one, a later one waits; the test fires it (clears `wake` and
    // calls modMain::CheckTimeOuts).
    std::optional<Timestamp> wake;
    void WakeAt(Timestamp when) override {
        wakes.push_back(when);
        if (!wake || when < *wake) wake = when;
    }

    // The batch: with `batching` set, lease writes wait for TakeLeaseWrite,
    // and Flush reports the datagrams of senders that fail at flush.
    bool batching = false, leaseWriteWaiting = false;
    std::vector<SendFailure> Flush() override {
        std::vector<SendFailure> out;
        auto take = [&out](FakeSender& s) {
            if (!s.failAtFlush) return;
            for (const auto& d : s.sent) out.push_back({d.label, *s.failAtFlush, d.ip});
            s.sent.clear();
        };
        take(dns);
        take(query);
        for (auto& [i, s] : dhcp) take(s);
        return out;
    }
    bool DeferLeaseWrite() override {
        if (batching) leaseWriteWaiting = true;
        return batching;
    }
    bool TakeLeaseWrite() override { return std::exchange(leaseWriteWaiting, false); }
    DatagramSender& DNS() override { return dns; }
    DatagramSender& Query() override { return query; }
    DatagramSender& TCP() override { return tcp; }
    DatagramSender& QueryTCP() override { return queryTcp; }
    DatagramSender* DHCP(int index) override {
        auto it = dhcp.find(index);
        return it == dhcp.end() ? nullptr : &it->second;
    }

    // Zone transfers started (the test plays the primary) and ended.
    struct TransferStart {
        uint64_t id;
        std::string ip;
        int port;
        std::string query;
    };
    std::vector<TransferStart> transfers;
    std::vector<uint64_t> transfersEnded;
    std::optional<SocketError> transferFailure;
    std::optional<SocketError> StartTransfer(uint64_t id, const std::string& ip, int port,
                                             std::string_view query) override {
        if (transferFailure) return transferFailure;
        transfers.push_back({id, ip, port, std::string(query)});
        return std::nullopt;
    }
    void EndTransfer(uint64_t id) override { transfersEnded.push_back(id); }
};

struct ShownMessage {
    std::string text;
    MsgIcon icon;
    MsgButtons buttons;
    MsgAnswer defaultAnswer = MsgAnswer::Yes;  // what Return would answer
};

class FakeOperator : public Operator {
public:
    std::vector<ShownMessage> messages;
    std::deque<MsgAnswer> answers;  // scripted; an empty queue answers No / OK
    std::vector<std::string> opened, urls, lines;
    std::vector<size_t> batches;     // the size of each batch of log lines
    std::vector<bool> states;        // each service-state notice, in order
    bool openWorks = true;           // whether the editor and the browser start
    bool wantsLines = true;          // false: like a quiet console, nobody reads the lines
    int refreshes = 0;

    MsgAnswer ShowMessage(const std::string& text, MsgIcon icon, MsgButtons buttons,
                          MsgAnswer defaultAnswer = MsgAnswer::Yes) override {
        messages.push_back({text, icon, buttons, DefaultAnswerOf(buttons, defaultAnswer)});
        if (!answers.empty()) {
            MsgAnswer a = answers.front();
            answers.pop_front();
            return a;
        }
        return buttons == MsgButtons::YesNo ? MsgAnswer::No : MsgAnswer::OK;
    }
    bool OpenTextFile(const std::string& path) override {
        opened.push_back(path);
        return openWorks;
    }
    bool OpenURL(const std::string& url) override {
        urls.push_back(url);
        return openWorks;
    }
    bool WantsLogLines() const override { return wantsLines; }
    void LogLinesAdded(const std::vector<std::string>& added) override {
        lines.insert(lines.end(), added.begin(), added.end());
        batches.push_back(added.size());
    }
    void ServiceStateChanged(bool running) override { states.push_back(running); }
    void DHCPRefresh() override { ++refreshes; }
};

// Sets the time zone for one test and puts the old one back.
class TimeZone {
public:
    explicit TimeZone(const char* tz);
    ~TimeZone();
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

private:
    bool had_ = false;
    std::string old_;
};

// Switches to a locale that writes decimals with a comma, for one test, and
// puts the old one back; Active() is false when none is installed.
class DecimalCommaLocale {
public:
    DecimalCommaLocale();
    ~DecimalCommaLocale();
    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;
    [[nodiscard]] bool Active() const { return active_; }
    void Restore();

private:
    std::string saved_;
    bool active_ = false;
    bool restored_ = false;
};

// A fresh server on fakes, with its data folder in a new temporary directory;
// its own networks are 192.168.1.0/24 and 10.0.0.0/24.
struct TestServer {
    FakeClock clock;
    FakeOperator op;
    FakeServices net;
    std::string dir;
    Server srv;

    TestServer();
    ~TestServer();

    // The activity log's texts without their date and time.
    [[nodiscard]] std::vector<std::string> LogTexts() const;
    void WriteFile(const std::string& name, const std::string& content) const;
    [[nodiscard]] std::string ReadFile(const std::string& name) const;
};
