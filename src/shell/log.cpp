#include "shell/log.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/server.h"
#include "shell/support.h"
#include "shell/text.h"

void CloseLogImpl(Server& srv);

// A write that failed (a full disk, say) may have left part of a line: cut
// the file back to its last whole line, stop file logging as when the file
// cannot be opened, and report the failure.
[[noreturn]] void LogFileFailed(Server& srv, int err) {
    ActivityLog& log = srv.Log;
    std::clearerr(log.file_);
    if (ftruncate(fileno(log.file_), log.committed_) != 0) {
        // Nothing more can be done for the file; the report below says why.
    }
    CloseLogImpl(srv);
    srv.Options.WRITELOG = false;  // in memory only, as for a file that cannot be opened
    throw OrvError(57, std::strerror(err));  // device I/O error
}

void AddLineImpl(Server& srv, std::string_view textIn) {
    ActivityLog& log = srv.Log;
    Timestamp now = srv.Now();
    std::time_t sec = std::chrono::system_clock::to_time_t(now);
    if (sec != log.prefixSecond_) {
        // Formatting local time is costly; lines of the same second share it.
        log.prefixSecond_ = sec;
        log.prefix_ = text::FormatDateTime(now) + "  ";
        log.compactDate_ = text::FormatDateCompact(now);
    }
    size_t slot;
    if (log.count_ < ActivityLog::MaxLines) {
        slot = (log.head_ + log.count_++) % ActivityLog::MaxLines;
    } else {
        slot = log.head_;  // the oldest line gives way
        log.head_ = (log.head_ + 1) % ActivityLog::MaxLines;
    }
    std::string& line = log.ring_[slot];
    line.assign(log.prefix_);
    // Whatever a caller passed on from outside, it cannot start a line.
    text::AppendEscapedControls(line, textIn);

    if (srv.op.WantsLogLines()) {
        if (log.unflushedCount_ == log.unflushed_.size()) log.unflushed_.emplace_back();
        log.unflushed_[log.unflushedCount_++].assign(line);
    }

    if (!srv.Options.WRITELOG) return;
    const std::string today = log.prefix_.substr(0, 10);
    if (!log.LogFileDate.empty() && log.LogFileDate != today) CloseLogImpl(srv);
    if (log.LogFileDate.empty()) {
        std::string folder = srv.PathOf("logs");
        std::string path = folder + "/" + log.compactDate_ + ".log";
        log.file_ = std::fopen(path.c_str(), "ab");
        if (!log.file_) {
            if (mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST) log.file_ = std::fopen(path.c_str(), "ab");
            if (!log.file_) {
                srv.Options.WRITELOG = false;  // in memory only; the settings file keeps its value
                AddLineImpl(srv, "Error opening log file!");
                return;
            }
        }
        log.LogFileDate = today;
        std::setvbuf(log.file_, nullptr, _IOFBF, 1 << 16);
        std::fseek(log.file_, 0, SEEK_END);
        log.committed_ = std::ftell(log.file_);
    }
    if (std::fwrite(line.data(), 1, line.size(), log.file_) != line.size() || std::fwrite("\r\n", 1, 2, log.file_) != 2)
        LogFileFailed(srv, errno);
}

void FlushLogImpl(Server& srv) {
    ActivityLog& log = srv.Log;
    // The operator may log in turn; hand over only what was there.
    const size_t n = log.unflushedCount_;
    if (n > 0) {
        std::vector<std::string> lines(std::make_move_iterator(log.unflushed_.begin()),
                                       std::make_move_iterator(log.unflushed_.begin() + static_cast<long>(n)));
        log.unflushedCount_ = 0;
        srv.op.LogLinesAdded(lines);
    }
    if (!log.file_) return;
    if (std::fflush(log.file_) != 0) LogFileFailed(srv, errno);
    log.committed_ = std::ftell(log.file_);
}

std::vector<std::string> ActivityLog::Lines() const {
    std::vector<std::string> out;
    out.reserve(count_);
    for (size_t i = 0; i < count_; ++i) out.push_back(ring_[(head_ + i) % MaxLines]);
    return out;
}

void CloseLogImpl(Server& srv) {
    ActivityLog& log = srv.Log;
    if (log.file_) std::fclose(log.file_);
    log.file_ = nullptr;
    log.LogFileDate.clear();
}

namespace modMain {

void AddLine(Server& srv, std::string_view text) {
    try {
        AddLineImpl(srv, text);
    } catch (...) {
        ReportError(srv, "modMain AddLine");
    }
}

void AddLine(Server& srv, std::initializer_list<std::string_view> parts) {
    static std::string text;  // reused: one thread, and AddLine never nests through here
    text.clear();
    for (auto p : parts) text += p;
    AddLine(srv, text);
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
        std::string head = "An error has occured in Orvanel!\n\nError: " + std::to_string(f.Number) + " " +
                           f.Description + "\n";
        if (!label.empty()) head += "Module: " + std::string(label) + "\n";
        if (path) {
            std::string msg = head + "\nA support file containing information about your\nsystem and configuration was created as\n\n'" +
                              *path + "'\n\nPlease e-mail this file to " + std::string(SupportAddress) +
                              " and\nstate any other information you think may be useful.\n\nReview the support file with notepad now ?";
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
