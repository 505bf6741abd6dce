#include "server/log.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "dns/codec.h"
#include "dns/record.h"
#include "dns/record_type.h"
#include "server/server.h"
#include "server/support.h"
#include "base/text.h"

void CloseLogImpl(Server& srv);

// A write that failed (a full disk, say) may have left part of a line: cut
// the file back to its last whole line, stop file logging as when the file
// cannot be opened, and report the failure.
[[noreturn]] void LogFileFailed(Server& srv, int err) {
    ActivityLog& log = srv.Log;
    log.fileBuffer_.clear();
    std::clearerr(log.file_);
    if (ftruncate(fileno(log.file_), log.committed_) != 0) {
        // Nothing more can be done for the file; the report below says why.
    }
    CloseLogImpl(srv);
    srv.Options.WRITELOG = false;  // in memory only, as for a file that cannot be opened
    throw OrvError(57, std::strerror(err));  // device I/O error
}

namespace {

// RCodeN's texts, looked up rather than built for each line.
void AppendRCode(std::string& out, int rcode) {
    static const std::array<std::string, 16> names = [] {
        std::array<std::string, 16> a;
        for (size_t c = 0; c < a.size(); ++c) a[c] = modDNS::RCodeN(static_cast<int>(c));
        return a;
    }();
    if (rcode >= 0 && static_cast<size_t>(rcode) < names.size())
        out += names[static_cast<size_t>(rcode)];
    else
        out += modDNS::RCodeN(rcode);
}

// Control bytes escaped as text::AppendEscapedControls does, with a quick
// pass for a short text such as an address, which holds none.
void AppendAddressText(std::string& out, std::string_view s) {
    for (unsigned char c : s)
        if (c < 32 || c == 127) return text::AppendEscapedControls(out, s);
    out += s;
}

}  // namespace

std::string_view ActivityLog::Prefix(Timestamp t) const {
    std::time_t sec = std::chrono::system_clock::to_time_t(t);
    if (sec != prefixSecond_) {
        // Formatting local time is costly; lines of the same second share it.
        prefixSecond_ = sec;
        prefix_ = text::FormatDateTime(t);
        prefix_ += "  ";
        compactDate_ = text::FormatDateCompact(t);
    }
    return prefix_;
}

void ActivityLog::AppendShown(std::string& out, std::string_view name) const {
    if (name != shownFrom_) {
        try {
            shown_.clear();
            text::AppendShownName(shown_, name);
            shownFrom_.assign(name);
        } catch (...) {
            shownFrom_.clear();  // the pair stays true: "" shows as ""
            shown_.clear();
            throw;
        }
    }
    out += shown_;
}

// Every text below but the client's address and the plain text is free of
// control bytes (names pass through ShowName's escaping), so escaping only
// those gives the bytes that escaping the whole line would.
void ActivityLog::AppendLine(std::string& out, const LogEntry& e) const {
    out += Prefix(e.Time);
    switch (e.Kind) {
        case LogKind::Text: text::AppendEscapedControls(out, e.Text); break;
        case LogKind::Request:
            out += "Request from ";
            AppendAddressText(out, e.Text);
            out += " for ";
            modDNS::AppendTypeName(out, e.Type);
            out += "-record for ";
            AppendShown(out, e.Name);
            break;
        case LogKind::ReplyTo:
            out += "Sending reply to ";
            AppendAddressText(out, e.Text);
            out += " about ";
            modDNS::AppendTypeName(out, e.Type);
            out += "-record for ";
            AppendShown(out, e.Name);
            out += ':';
            break;
        case LogKind::Header:
            out += "-> Header: ";
            AppendRCode(out, e.Type);
            break;
        case LogKind::NoRecords:
            out += "-> Answer: There are no ";
            modDNS::AppendTypeName(out, e.Type);
            out += "-Records for ";
            AppendShown(out, e.Name);
            break;
        case LogKind::Record:
        case LogKind::StaleRecord:
            out += "-> ";
            out += modDNS::SectionName(e.Section);
            if (e.Kind == LogKind::StaleRecord) out += " from expired cache (stale)";
            out += ": ";
            if (e.Type == rtype::PTR) {
                out += "PTR-record for ";
                out += modDNS::ArpaToIP(e.Name);
            } else {
                modDNS::AppendTypeName(out, e.Type);
                out += "-record for ";
                AppendShown(out, e.Name);
            }
            out += " = ";
            if (const modDNS::RecordType& t = modDNS::TypeOf(e.Type); !t.Opaque && t.LogField >= 0) {
                if (t.Fields[static_cast<size_t>(t.LogField)] == modDNS::Field::Name)
                    AppendShown(out, e.Data);  // the last name shown is kept for the next line
                else
                    modDNS::AppendLogText(out, e.Type, e.Data);
                out += t.AnswerLogSuffix;
            } else if (t.Held()) {
                modDNS::AppendLogText(out, e.Type, e.Data);
            } else {
                AppendShown(out, e.Data);
            }
            break;
    }
}

// Adds entries to the ring, to the operator's next batch and to the daily file.
struct LogWriter {
    // Takes the next slot of the ring (the oldest gives way once it is full)
    // and stamps it; the caller fills in the values.
    static LogEntry& Next(Server& srv, LogKind kind) {
        ActivityLog& log = srv.Log;
        size_t slot;
        if (log.count_ < ActivityLog::MaxLines) {
            slot = (log.head_ + log.count_++) % ActivityLog::MaxLines;
        } else {
            slot = log.head_;
            log.head_ = (log.head_ + 1) % ActivityLog::MaxLines;
        }
        LogEntry& e = log.ring_[slot];
        e.Time = srv.Now();
        e.Kind = kind;
        return e;
    }

    static void Added(Server& srv, const LogEntry& e) {
        ActivityLog& log = srv.Log;
        if (srv.op.WantsLogLines()) {
            if (log.unflushedCount_ == log.unflushed_.size()) log.unflushed_.emplace_back();
            Copy(log.unflushed_[log.unflushedCount_++], e);
        }
        if (srv.Options.WRITELOG) WriteToFile(srv, e);
    }

    // Only the values the entry's kind shows, into strings that keep their capacity.
    static void Copy(LogEntry& to, const LogEntry& from) {
        to.Time = from.Time;
        to.Kind = from.Kind;
        to.Type = from.Type;
        to.Section = from.Section;
        switch (from.Kind) {
            case LogKind::Text: to.Text = from.Text; break;
            case LogKind::Request:
            case LogKind::ReplyTo:
                to.Text = from.Text;
                to.Name = from.Name;
                break;
            case LogKind::Header: break;
            case LogKind::NoRecords: to.Name = from.Name; break;
            case LogKind::Record:
            case LogKind::StaleRecord:
                to.Name = from.Name;
                to.Data = from.Data;
                break;
        }
    }

    // Forms the line at the end of the file buffer; the buffer goes to the
    // file when it is full and after each batch (FlushLog).
    static void WriteToFile(Server& srv, const LogEntry& e) {
        ActivityLog& log = srv.Log;
        std::string& buf = log.fileBuffer_;
        size_t start = buf.size();
        log.AppendLine(buf, e);  // leaves compactDate_ at the entry's day
        if (log.LogFileDate.empty() || log.LogFileDate != std::string_view(buf).substr(start, 10)) {
            if (log.file_) {
                WriteOut(srv, start);  // the earlier lines, to the earlier day's file
                start = 0;
                std::fclose(log.file_);
                log.file_ = nullptr;
                log.LogFileDate.clear();
            }
            if (!Open(srv)) {
                buf.resize(start);
                srv.Options.WRITELOG = false;  // in memory only; the settings file keeps its value
                AddLineImpl(srv, "Error opening log file!");
                return;
            }
            log.LogFileDate = std::string_view(buf).substr(start, 10);
        }
        buf += "\r\n";
        if (buf.size() >= kFileBufferSize) WriteOut(srv, buf.size());
    }

    // Opens the daily file named by compactDate_, making the logs folder if need be.
    static bool Open(Server& srv) {
        ActivityLog& log = srv.Log;
        std::string folder = srv.PathOf("logs");
        std::string path = folder + "/" + log.compactDate_ + ".log";
        log.file_ = std::fopen(path.c_str(), "ab");
        if (!log.file_) {
            if (mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST) log.file_ = std::fopen(path.c_str(), "ab");
            if (!log.file_) return false;
        }
        std::setvbuf(log.file_, nullptr, _IONBF, 0);  // the file buffer is ours
        std::fseek(log.file_, 0, SEEK_END);
        log.committed_ = std::ftell(log.file_);
        return true;
    }

    // Writes the first n bytes of the file buffer, whole lines, to the open file.
    static void WriteOut(Server& srv, size_t n) {
        ActivityLog& log = srv.Log;
        if (n == 0) return;
        if (std::fwrite(log.fileBuffer_.data(), 1, n, log.file_) != n) LogFileFailed(srv, errno);
        log.committed_ = std::ftell(log.file_);
        log.fileBuffer_.erase(0, n);
    }

    static constexpr size_t kFileBufferSize = 1 << 16;
};

namespace {

// Adds one entry that `fill` gives its values; never fails to its caller.
template <class Fill>
void Add(Server& srv, LogKind kind, Fill&& fill) {
    try {
        LogEntry& e = LogWriter::Next(srv, kind);
        fill(e);
        LogWriter::Added(srv, e);
    } catch (...) {
        modMain::ReportError(srv, "modMain AddLine");
    }
}

}  // namespace

void AddLineImpl(Server& srv, std::string_view text) {
    LogEntry& e = LogWriter::Next(srv, LogKind::Text);
    e.Text.assign(text);
    LogWriter::Added(srv, e);
}

void FlushLogImpl(Server& srv) {
    ActivityLog& log = srv.Log;
    // The operator may log in turn; hand over only what was there.
    const size_t n = log.unflushedCount_;
    if (n > 0) {
        std::vector<std::string> lines(n);
        for (size_t i = 0; i < n; ++i) log.AppendLine(lines[i], log.unflushed_[i]);
        log.unflushedCount_ = 0;
        srv.op.LogLinesAdded(lines);
    }
    if (log.file_) LogWriter::WriteOut(srv, log.fileBuffer_.size());
}

std::vector<std::string> ActivityLog::Lines() const {
    std::vector<std::string> out(count_);
    for (size_t i = 0; i < count_; ++i) AppendLine(out[i], ring_[(head_ + i) % MaxLines]);
    return out;
}

void CloseLogImpl(Server& srv) {
    ActivityLog& log = srv.Log;
    if (log.file_) {
        // What is still pending goes out; a failure here is lost, as in fclose.
        if (std::fwrite(log.fileBuffer_.data(), 1, log.fileBuffer_.size(), log.file_) != log.fileBuffer_.size()) {
        }
        std::fclose(log.file_);
    }
    log.fileBuffer_.clear();
    log.file_ = nullptr;
    log.LogFileDate.clear();
}

namespace modMain {

void AddLine(Server& srv, std::string_view text) {
    Add(srv, LogKind::Text, [&](LogEntry& e) { e.Text.assign(text); });
}

void AddLine(Server& srv, std::initializer_list<std::string_view> parts) {
    Add(srv, LogKind::Text, [&](LogEntry& e) {
        e.Text.clear();
        for (auto p : parts) e.Text += p;
    });
}

void LogRequest(Server& srv, std::string_view ip, int type, std::string_view name) {
    Add(srv, LogKind::Request, [&](LogEntry& e) {
        e.Text.assign(ip);
        e.Type = type;
        e.Name.assign(name);
    });
}

void LogReplyTo(Server& srv, std::string_view ip, int type, std::string_view name) {
    Add(srv, LogKind::ReplyTo, [&](LogEntry& e) {
        e.Text.assign(ip);
        e.Type = type;
        e.Name.assign(name);
    });
}

void LogReplyHeader(Server& srv, int rcode) {
    Add(srv, LogKind::Header, [&](LogEntry& e) { e.Type = rcode; });
}

void LogNoRecords(Server& srv, int type, std::string_view name) {
    Add(srv, LogKind::NoRecords, [&](LogEntry& e) {
        e.Type = type;
        e.Name.assign(name);
    });
}

void LogAnswerRecord(Server& srv, Section section, int type, std::string_view name, std::string_view data,
                     bool stale) {
    Add(srv, stale ? LogKind::StaleRecord : LogKind::Record, [&](LogEntry& e) {
        e.Section = section;
        e.Type = type;
        e.Name.assign(name);
        // Only the field the line shows, such as an SOA's primary server.
        e.Data.assign(modDNS::LogData(type, data));
    });
}

void FlushLog(Server& srv) {
    try {
        FlushLogImpl(srv);
    } catch (...) {
        ReportError(srv, "modMain AddLine");
    }
}

void CloseLog(Server& srv) { CloseLogImpl(srv); }

Failure CurrentFailure() {
    try {
        std::exception_ptr e = std::current_exception();
        if (e) std::rethrow_exception(e);
    } catch (const OrvError& e) {
        return {e.Number(), e.what()};
    } catch (const std::bad_alloc&) {
        return {7, "Out of memory"};
    } catch (const std::out_of_range& e) {
        return {9, std::string("Subscript out of range: ") + e.what()};
    } catch (const std::exception& e) {
        return {5, std::string("Invalid procedure call or argument: ") + e.what()};
    } catch (...) {
        return {5, "Invalid procedure call or argument"};
    }
    return {};
}

void ReportError(Server& srv, std::string_view label, std::string_view additional) {
    ReportError(srv, label, additional, CurrentFailure());
}

void ReportError(Server& srv, std::string_view label, std::string_view additional, const Failure& f) {
    try {
        std::optional<std::string> path;
        try {
            path = WriteSupportFile(srv, f, label, additional);
        } catch (...) {
            // Not written (out of memory, say): the short message below still tells the operator.
        }
        if (f.Number == 0) return;
        std::string head = "An error has occurred in Orvanel!\n\nError: " + std::to_string(f.Number) + " " +
                           f.Description + "\n";
        if (!label.empty()) head += "Module: " + std::string(label) + "\n";
        if (path) {
            std::string msg = head + "\nA support file containing information about your\nsystem and configuration was created as\n\n'" +
                              *path + "'\n\nPlease e-mail this file to " + std::string(SupportAddress) +
                              " and\nstate any other information you think may be useful.\n\nReview the support file in the text editor now ?";
            if (srv.op.ShowMessage(msg, MsgIcon::Error, MsgButtons::YesNo) == MsgAnswer::Yes)
                srv.op.OpenTextFile(*path);
            return;
        }
        std::string msg = head + "\nPlease e-mail " + std::string(SupportAddress) +
                          " and state\nthe above error information along with any\nother information you think may be useful.";
        srv.op.ShowMessage(msg, MsgIcon::Error, MsgButtons::OK);
    } catch (...) {
        // Reporting never fails its caller.
    }
}

}  // namespace modMain
