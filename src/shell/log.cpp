#include "shell/log.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <sys/stat.h>

#include "shell/server.h"
#include "shell/support.h"
#include "shell/text.h"

void CloseLogImpl(Server& srv);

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
    std::string line;
    line.reserve(log.prefix_.size() + textIn.size());
    line += log.prefix_;
    line += textIn;

    if (log.lines_.size() >= ActivityLog::MaxLines) log.lines_.pop_front();
    log.lines_.push_back(line);
    log.unflushed_.push_back(line);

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
    }
    line += "\r\n";
    if (std::fwrite(line.data(), 1, line.size(), log.file_) != line.size())
        throw OrvError(57, std::strerror(errno));  // device I/O error
}

void FlushLogImpl(Server& srv) {
    ActivityLog& log = srv.Log;
    if (!log.unflushed_.empty()) {
        std::vector<std::string> lines;
        lines.swap(log.unflushed_);
        for (const auto& l : lines) srv.op.LogLineAdded(l);
    }
    if (log.file_ && std::fflush(log.file_) != 0) throw OrvError(57, std::strerror(errno));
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
        std::optional<std::string> path = WriteSupportFile(srv, f, label, additional);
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
