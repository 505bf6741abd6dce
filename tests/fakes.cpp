/*
 * Sets up what a test needs around the server and puts it back when the object goes out of scope.
 * The time zone and locale guards change settings of the whole process, so nested ones must end in
 * reverse order. TestServer gives a server its own temporary folder, and its file helpers work
 * inside that folder.
 */
#include "fakes.h"

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {
std::string MakeTempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "orvanel-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    return tmpl;
}
}  // namespace

TimeZone::TimeZone(const char* tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    // Copied before setenv, which may overwrite the text getenv points to.
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
}

TimeZone::~TimeZone() {
    if (had_)
        setenv("TZ", old_.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

DecimalCommaLocale::DecimalCommaLocale() {
    const char* old = std::setlocale(LC_ALL, nullptr);
    saved_ = old ? old : "C";
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8", "ru_RU.UTF-8"})
        if ((active_ = std::setlocale(LC_ALL, name) != nullptr)) break;
}

void DecimalCommaLocale::Restore() {
    if (restored_) return;
    restored_ = true;
    std::setlocale(LC_ALL, saved_.c_str());
}

DecimalCommaLocale::~DecimalCommaLocale() { Restore(); }

// Members are built in declaration order, so srv comes last and finds the folder and fakes ready.
TestServer::TestServer() : dir(MakeTempDir()), srv(dir, clock, op, net) {
    // The networks the tests' clients ask from; a test of senders from
    // elsewhere uses other addresses.
    srv.LocalNets = {{"192.168.1.1", "255.255.255.0"}, {"10.0.0.1", "255.255.255.0"}};
}

TestServer::~TestServer() {
    // The log closes first, before the data folder is deleted.
    modMain::CloseLog(srv);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

std::vector<std::string> TestServer::LogTexts() const {
    std::vector<std::string> out;
    for (const auto& l : srv.Log.Lines()) out.push_back(l.size() >= 21 ? l.substr(21) : l);
    return out;
}

void TestServer::WriteFile(const std::string& name, const std::string& content) const {
    std::ofstream(dir + "/" + name, std::ios::binary) << content;
}

std::string TestServer::ReadFile(const std::string& name) const {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
