/*
 * Builds one text about the failure, the program, the system and the data files, and writes it to
 * support.txt. SupportText appends its sections to one string in a fixed order, and a file or
 * system value that cannot be read leaves an error line in its place, so the rest still follows.
 * WriteSupportFile saves that text; SupportCommand goes through ReportError with an empty failure
 * and then offers to open the file.
 */
#include "server/support.h"

#include <fstream>
#include <sys/stat.h>
#include <sys/utsname.h>

#include "base/atomic_file.h"
#include "server/metrics.h"
#include "server/server.h"
#include "base/text.h"

namespace modMain {

namespace {

// Appends one file under a heading underlined to its exact length. A missing file, a folder or an
// empty path still gets its section, with the error line as content.
void FileSection(std::string& t, const std::string& path) {
    std::string head = "File: " + path;
    t += head + "\r\n" + std::string(head.size(), '-') + "\r\n";
    // A stream never opened (empty path) is not in a failed state, so ask
    // is_open; a folder opens on Linux but is no file to show.
    std::ifstream in;
    struct stat st {};
    if (!path.empty() && !(stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) in.open(path, std::ios::binary);
    if (!in.is_open() || !in) {
        t += "** Error opening file!\r\n\r\n";
        return;
    }
    std::string line;
    while (std::getline(in, line)) {
        // getline removes only the LF, so the CR of a CR LF ending goes here, before control bytes
        // are escaped.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A lone CR or other control byte inside a line must not fake one.
        text::AppendEscapedControls(t, line, true);
        t += "\r\n";
    }
    t += "\r\n";
}

std::string VersionText(const std::string& v) {
    // major.minor.revision printed as 1.00.00
    int major = 0, minor = 0, rev = 0;
    // Parts that sscanf does not reach keep their zero: 1.2.3 prints as 1.02.03 and 1.2 as
    // 1.02.00.
    std::sscanf(v.c_str(), "%d.%d.%d", &major, &minor, &rev);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d.%02d.%02d", major, minor, rev);
    return buf;
}

}  // namespace

namespace {

// The distribution this runs on, as the system describes itself.
std::string Distribution() {
    // The first file that yields a name wins; one that cannot be opened or names nothing passes
    // the turn to the next.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream f(path, std::ios::binary);
        if (!f) continue;
        std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (std::string name = DistributionName(text); !name.empty()) return name;
    }
    return "** Error getting distribution info!";
}

// One value of an os-release line, its quotes and escapes undone.
std::string Unquoted(std::string_view v) {
    // Quotes go only as a matching pair, and the size test keeps a lone quote from counting as
    // both ends.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        // The backslash is dropped and the character after it is taken as it stands; at the very
        // end it has nothing to escape and stays.
        if (v[i] == '\\' && i + 1 < v.size()) ++i;
        out += v[i];
    }
    return out;
}

}  // namespace

std::string DistributionName(std::string_view osRelease) {
    std::string pretty, name, version;
    while (!osRelease.empty()) {
        const size_t end = osRelease.find('\n');
        std::string_view l = osRelease.substr(0, end);
        // The view moves past this line before the line is examined, so the continue below cannot
        // loop forever. A last line without a line break leaves the view empty.
        osRelease = end == std::string_view::npos ? std::string_view{} : osRelease.substr(end + 1);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        const size_t eq = l.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = l.substr(0, eq);
        if (key == "PRETTY_NAME") pretty = Unquoted(l.substr(eq + 1));
        if (key == "NAME") name = Unquoted(l.substr(eq + 1));
        if (key == "VERSION") version = Unquoted(l.substr(eq + 1));
    }
    // Chosen only after every line is read, so the order of the keys in the file does not matter.
    // Without PRETTY_NAME, NAME=Foo and VERSION=2 give "Foo 2".
    if (!pretty.empty()) return text::EscapeControls(pretty);
    if (name.empty()) return {};
    return text::EscapeControls(version.empty() ? name : name + " " + version);
}

std::string SupportText(Server& srv, const Failure& failure, std::string_view label, std::string_view additional) {
    std::string t;
    auto line = [&t](std::string_view l) {
        t += l;
        t += "\r\n";
    };
    line("Orvanel - Support Info");
    line(std::string(30, '-'));
    line("");
    // A failure number of zero or less leaves this whole section out.
    if (failure.Number > 0) {
        line("Error Description");
        line(std::string(17, '-'));
        line("Number     :" + text::PrintNumber(failure.Number));
        line("Description: " + text::EscapeControls(failure.Description));
        line("Module     : " + text::EscapeControls(label));
        line("Additional : " + text::EscapeControls(additional));
        line("");
    }
    line("Application Information");
    line(std::string(23, '-'));
    line(srv.ProgramPath.empty() ? "** Error getting Application info!" : "Path      : " + srv.ProgramPath);
    line("Version   : " + VersionText(srv.Version));
    line("");
    line("System Information");
    line(std::string(18, '-'));
    struct utsname u {};
    if (uname(&u) == 0) {
        line(std::string("OS Platform: ") + u.sysname);
        line(std::string("OS Version : ") + u.release);
        line(std::string("OS Build   : ") + u.version);
    } else {
        line("** Error getting system info!");
        line("** Error getting system info!");
        line("** Error getting system info!");
    }
    line("OS Name    : " + Distribution());
    line("Date/Time  : " + text::FormatDateTime(srv.Now()));
    line("");
    line("Statistics");
    line(std::string(10, '-'));
    for (const auto& l : modStats::TotalsLines(srv)) line(l);
    line("");
    line("Upstream Servers");
    line(std::string(16, '-'));
    for (const auto& l : modStats::ServerTableLines(srv)) line(text::EscapeControls(l));
    line("");
    line("Recent Log Entries");
    line(std::string(18, '-'));
    const auto& lines = srv.Log.Lines();
    if (lines.empty()) {
        line("** No log entries!");
    } else {
        // The last 50 entries, oldest first: 120 entries start at index 70. The comparison keeps
        // the unsigned subtraction from wrapping when there are fewer than 50.
        size_t from = lines.size() > 50 ? lines.size() - 50 : 0;
        for (size_t i = from; i < lines.size(); ++i) line(lines[i]);
    }
    line("");
    FileSection(t, srv.PathOf("orvanel.ini"));
    FileSection(t, srv.PathOf("named.perm"));
    FileSection(t, srv.PathOf("named.root"));
    // The hosts path is used as it was set, not through PathOf; when none is set, the section
    // shows the error line.
    FileSection(t, srv.Options.HOSTS);
    return t;
}

std::optional<std::string> WriteSupportFile(Server& srv, const Failure& failure, std::string_view label,
                                            std::string_view additional) {
    std::string path = srv.PathOf("support.txt");
    if (WriteFileAtomic(path, SupportText(srv, failure, label, additional))) return std::nullopt;
    return path;
}

void SupportCommand(Server& srv) {
    ReportError(srv, "", "", Failure{});
    std::string path = srv.PathOf("support.txt");
    std::string msg = "A support file containing information about your\nsystem and configuration was created as\n\n'" +
                      path + "'\n\nE-Mail this file to " + std::string(SupportAddress) +
                      " and\nstate your question, suggestion or problem.\n\nReview the support file in the text editor now ?";
    // HeadlessOperator answers Yes at once, and its OpenTextFile only prints the path.
    if (srv.op.ShowMessage(msg, MsgIcon::Question, MsgButtons::YesNo) == MsgAnswer::Yes) srv.op.OpenTextFile(path);
}

}  // namespace modMain
