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

class Server;

void AddLineImpl(Server&, std::string_view);
void FlushLogImpl(Server&);
void CloseLogImpl(Server&);
[[noreturn]] void LogFileFailed(Server&, int err);

// A failure being reported: its number and description.
struct Failure {
    int Number = 0;
    std::string Description;
};

// A failure with a number, thrown where a procedure gives up.
class OrvError : public std::runtime_error {
public:
    OrvError(int number, const std::string& description) : std::runtime_error(description), number_(number) {}
    [[nodiscard]] int Number() const { return number_; }

private:
    int number_;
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
    // A ring whose strings keep their capacity, so a line costs no allocation.
    std::vector<std::string> ring_ = std::vector<std::string>(MaxLines);
    size_t head_ = 0;   // index of the oldest line
    size_t count_ = 0;
    std::vector<std::string> unflushed_;  // lines not yet handed to the operator
    size_t unflushedCount_ = 0;
    std::FILE* file_ = nullptr;
    long committed_ = 0;  // the file's length up to its last whole, flushed line
    std::time_t prefixSecond_ = -1;
    std::string prefix_;  // "yyyy-mm-dd hh:mm:ss  " for prefixSecond_
    std::string compactDate_;
};

namespace modMain {

// Adds one line "yyyy-mm-dd hh:mm:ss  text"; never fails to its caller.
void AddLine(Server& srv, std::string_view text);
// The same for a text in pieces, joined without temporaries.
void AddLine(Server& srv, std::initializer_list<std::string_view> parts);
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
