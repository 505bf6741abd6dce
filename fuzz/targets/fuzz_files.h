// What the fuzz targets of the wire and store layer share with the others:
// the data folder of the run, failing with the input, and reading the
// wire. Nothing of the server.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace fuzz {

// One data folder for the whole run: a folder per input would cost more
// than most inputs. Removed when the process exits normally.
inline const std::string& Dir() {
    // Never freed: the exit handler that removes the folder still reads it.
    static const std::string* dir = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "orvanel-fuzz-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        auto* d = new std::string(tmpl);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(Dir(), ec);
        });
        return d;
    }();
    return *dir;
}

inline std::string PathOf(const std::string& name) { return Dir() + "/" + name; }

inline void WriteFile(const std::string& name, std::string_view content) {
    std::ofstream(PathOf(name), std::ios::binary | std::ios::trunc) << content;
}

// Bytes outside printable ASCII as \xNN, so names with odd bytes show whole.
inline std::string Printable(std::string_view s) {
    std::string out;
    for (char c : s) {
        auto b = static_cast<unsigned char>(c);
        if ((b >= 32 && b < 127 && b != '\\') || b == '\n') {
            out += c;
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", b);
            out += buf;
        }
    }
    return out;
}

[[noreturn]] inline void Fail(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "fuzz check failed: %s %s\n", what, Printable(detail).c_str());
    std::abort();
}

inline int U16At(std::string_view s, size_t at) {
    return (static_cast<unsigned char>(s[at]) << 8) | static_cast<unsigned char>(s[at + 1]);
}

}  // namespace fuzz
