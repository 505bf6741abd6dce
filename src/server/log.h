// The activity log (a ring of the latest lines, optional daily files) and
// ReportError, where every unexpected failure ends up.
#pragma once

#include <cstdio>
#include <ctime>
#include <exception>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "dns/section.h"
#include "base/failure.h"
#include "base/platform.h"

class Server;

void AddLineImpl(Server&, std::string_view);
void FlushLogImpl(Server&);
void CloseLogImpl(Server&);
[[noreturn]] void LogFileFailed(Server&, int err);

// One line of the log as added: its time and the values it shows. The hot
// lines of a query are kept this way and turned into text only when read, so
// a server nobody watches pays a few copies per line.
enum class LogKind : unsigned char {
    Text,       // Text as given
    Request,    // "Request from " Text " for " Type "-record for " Name
    ReplyTo,    // "Sending reply to " Text " about " Type "-record for " Name ":"
    Header,     // "-> Header: " the rcode in Type
    NoRecords,  // "-> Answer: There are no " Type "-Records for " Name
    Record,     // "-> " Section ": " a record (Type, Name, Data)
    StaleRecord,  // "-> " Section " from expired cache (stale): " the same
};

struct LogEntry {
    Timestamp Time;
    LogKind Kind = LogKind::Text;
    int Type = 0;
    ::Section Section = ::Section::Answer;  // of a record
    std::string Text;  // the plain text, or the client's address
    std::string Name;  // as on the wire, unescaped
    std::string Data;  // the record's data
};

class ActivityLog {
public:
    static constexpr size_t MaxLines = 300;

    // The latest lines, oldest first.
    [[nodiscard]] std::vector<std::string> Lines() const;
    [[nodiscard]] size_t Count() const { return count_; }
    void Clear() { count_ = 0; }

    std::string LogFileDate;  // date of the open daily file, "" when none

private:
    friend void AddLineImpl(Server&, std::string_view);
    friend void FlushLogImpl(Server&);
    friend void CloseLogImpl(Server&);
    friend void LogFileFailed(Server&, int);
    friend struct LogWriter;

    // "yyyy-mm-dd hh:mm:ss  " of a time, formed once for each second.
    std::string_view Prefix(Timestamp t) const;
    // The entry as the line it shows, appended to `out`.
    void AppendLine(std::string& out, const LogEntry& e) const;
    // text::ShowName of `name`, appended; the lines of one query share their
    // name, so the last one escaped is kept.
    void AppendShown(std::string& out, std::string_view name) const;

    // A ring whose entries keep their strings' capacity, so a line costs no
    // allocation.
    std::vector<LogEntry> ring_ = std::vector<LogEntry>(MaxLines);
    size_t head_ = 0;  // index of the oldest line
    size_t count_ = 0;
    std::vector<LogEntry> unflushed_;  // entries not yet handed to the operator
    size_t unflushedCount_ = 0;
    std::FILE* file_ = nullptr;
    long committed_ = 0;  // the file's length up to its last whole, written line
    std::string fileBuffer_;  // lines formed for the file, written out in large pieces
    mutable std::time_t prefixSecond_ = -1;
    mutable std::string prefix_;  // Prefix() of prefixSecond_
    mutable std::string compactDate_;  // "yyyymmdd" of prefixSecond_
    mutable std::string shownFrom_;  // the name last escaped
    mutable std::string shown_;      // text::ShowName(shownFrom_)
};

namespace modMain {

// Adds one line "yyyy-mm-dd hh:mm:ss  text"; never fails to its caller.
void AddLine(Server& srv, std::string_view text);
// The same for a text in pieces, joined without temporaries.
void AddLine(Server& srv, std::initializer_list<std::string_view> parts);
// The lines of a DNS query and its reply, kept as values until read. `ip` is
// the client's address as text, `type` a record type code, `name` as received.
void LogRequest(Server& srv, std::string_view ip, int type, std::string_view name);
void LogReplyTo(Server& srv, std::string_view ip, int type, std::string_view name);
void LogReplyHeader(Server& srv, int rcode);
void LogNoRecords(Server& srv, int type, std::string_view name);
// One record of a reply section; `stale` for one served from an expired record.
void LogAnswerRecord(Server& srv, Section section, int type, std::string_view name, std::string_view data,
                     bool stale = false);
// Hands the lines added since the last call to the operator and flushes the
// daily file; the event loop calls it after each batch of work.
void FlushLog(Server& srv);
// Closes the daily log file, if one is open.
void CloseLog(Server& srv);

// The failure now being handled (inside a catch block), as number and text.
[[nodiscard]] Failure CurrentFailure();
// Writes the support file and, for a failure numbered above 0, tells the operator.
void ReportError(Server& srv, std::string_view label, std::string_view additional, const Failure& failure);
// ReportError for the failure being handled; call it from a catch block.
void ReportError(Server& srv, std::string_view label, std::string_view additional = {});

}  // namespace modMain
