// The options dialog's logic: its fields from the settings, the checks and
// their messages, the server list, and storing: the file, the settings in
// force and the restart of the services.
#include "server/options_form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "server/record_files.h"
#include "dns/record.h"
#include "fakes.h"
#include "resolver/request.h"
#include "server/services.h"

namespace {

using Lines = std::vector<std::string>;
using modMain::OptionsField;
using modMain::OptionsForm;

// The name is enough to pass the checks with recursion off; each test then sets only the fields it
// is about.
OptionsForm NamedForm() {
    OptionsForm f;
    f.Name = "ns1.example.com";
    f.HostsTTL = 3600;
    return f;
}

TEST(OptionsForm, LoadsEverySetting) {
    Settings s;
    s.NAME = "ns1.example.com";
    s.HOSTS = "/etc/hosts";
    // This TTL and the cache's 600 differ, so a form that swapped the two would fail.
    s.HOSTSTTL = 7200;
    s.DNSBIND = "10.0.0.2";
    s.AUTOCNAME = true;
    s.CACHETTL = 600;
    s.WRITELOG = true;
    s.RECURSIONOUT = true;
    s.ExtServers = {"10.0.0.1", "10.0.0.9"};
    const OptionsForm f = modMain::OptionsFormFrom(s);
    EXPECT_EQ(f.Name, s.NAME);
    EXPECT_EQ(f.Hosts, s.HOSTS);
    EXPECT_EQ(f.HostsTTL, 7200);
    EXPECT_EQ(f.Bind, s.DNSBIND);
    EXPECT_TRUE(f.CName && f.Log && f.Recur);
    EXPECT_EQ(f.CacheTTL, 600);
    EXPECT_EQ(f.Servers, s.ExtServers);
    // And back: a form left as loaded stores the same settings.
    EXPECT_EQ(modMain::OptionsToSettings(f), s);
}

TEST(OptionsForm, BindChoicesAreAllThenLocalThenLoopback) {
    EXPECT_EQ(modMain::BindChoices({}), (Lines{"", "127.0.0.1"}));
    EXPECT_EQ(modMain::BindChoices({"192.168.0.2", "10.0.0.2"}), (Lines{"", "192.168.0.2", "10.0.0.2", "127.0.0.1"}));
}

TEST(OptionsForm, LeaveRules) {
    const struct Case {
        const char* typed;
        const char* name;
        const char* hosts;
        const char* bind;
    } cases[] = {
        {"  My Server_1.Example.COM. ", "myserver1.example.com", "My Server_1.Example.COM.", ""},
        {"192.168.000.010", "192.168.000.010", "192.168.000.010", "192.168.0.10"},
        {"0.0.0.0", "0.0.0.0", "0.0.0.0", ""},
        {"", "", "", ""},
        {" /etc/hosts ", "etchosts", "/etc/hosts", ""},
        {"a..b", "a.b", "a..b", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(modMain::CleanedName(c.typed), c.name);
        EXPECT_EQ(modMain::CleanedHosts(c.typed), c.hosts);
        EXPECT_EQ(modMain::CleanedBind(c.typed), c.bind);
    }
}

TEST(OptionsForm, AddServerCleansAndRefusesDuplicates) {
    const struct Step {
        const char* typed;
        bool added;
        Lines after;
    } steps[] = {
        {"010.0.0.001", true, {"10.0.0.1"}},
        {"010.0.0.001", false, {"10.0.0.1"}},
        {"10.0.0.1", false, {"10.0.0.1"}},
        {"a word", false, {"10.0.0.1"}},
        {"0.0.0.0", false, {"10.0.0.1"}},
        {"", false, {"10.0.0.1"}},
        {" 192.168.0.1 ", true, {"10.0.0.1", "192.168.0.1"}},
    };
    Lines servers;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.typed);
        EXPECT_EQ(modMain::AddServer(servers, s.typed), s.added);
        EXPECT_EQ(servers, s.after);
    }
}

// The folder keeps its slash, so /etc/hosts gives "/" and "etc/hosts". With no slash both parts
// are empty, the file name included.
TEST(OptionsForm, HostsPathSplitsAtTheFirstSlash) {
    const struct Case {
        const char* path;
        const char* folder;
        const char* file;
    } cases[] = {
        {"/etc/hosts", "/", "etc/hosts"},
        {"hosts", "", ""},
        {"", "", ""},
        {"data/hosts.txt", "data/", "hosts.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto parts = modMain::SplitHostsPath(c.path);
        EXPECT_EQ(parts.Folder, c.folder);
        EXPECT_EQ(parts.File, c.file);
    }
}

TEST(OptionsForm, Checks) {
    const std::string twoLines =
        "Please add at least one external DNS server\nIP Address to use external record resolution!";
    const struct Case {
        const char* label;
        const char* name;
        bool recur;
        Lines servers;
        std::optional<std::string> text;
        // Compared only when a problem is expected; in the rows that pass, the value is a filler.
        OptionsField focus;
    } cases[] = {
        {"no name", "", false, {}, "Please enter server name!", OptionsField::Name},
        {"no name comes first", "", true, {}, "Please enter server name!", OptionsField::Name},
        {"recursion without servers", "ns1.example.com", true, {}, twoLines, OptionsField::Add},
        {"recursion with a server", "ns1.example.com", true, {"10.0.0.1"}, std::nullopt, OptionsField::Name},
        {"no recursion, no servers", "ns1.example.com", false, {}, std::nullopt, OptionsField::Name},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        OptionsForm f;
        f.Name = c.name;
        f.Recur = c.recur;
        f.Servers = c.servers;
        const auto problem = modMain::CheckOptions(f);
        // Stops the test on a mismatch, so that the text can be dereferenced below.
        ASSERT_EQ(problem.has_value(), c.text.has_value());
        if (!problem) continue;
        EXPECT_EQ(problem->Text, *c.text);
        EXPECT_EQ(problem->Focus, c.focus);
    }
}

TEST(StoreOptions, OnlyANameWritesTwoLines) {
    TestServer t;
    OptionsForm f = NamedForm();
    f.Hosts = "   ";
    ASSERT_TRUE(modMain::StoreOptions(t.srv, f));
    // The exact bytes count, with the blank after the number. A hosts path of blanks is trimmed to
    // nothing and gets no line, as do the settings left off.
    EXPECT_EQ(t.ReadFile("orvanel.ini"), "Name: ns1.example.com\r\nHostsTTL: 3600 \r\n");
    EXPECT_EQ(t.srv.Options.HOSTS, "");
    // Read back, the file gives the same settings.
    modMain::LoadOptions(t.srv);
    EXPECT_EQ(t.srv.Options, modMain::OptionsToSettings(f));
}

TEST(StoreOptions, RunningServicesPauseAndStartOnTheNewAddress) {
    TestServer t;
    // Fixes the address that the DHCP start line names at the end of the log.
    t.srv.LocalIPs = {"192.168.0.2"};
    t.WriteFile("named.perm", "lan.example.com. 7200 DHCP 192.168.0.100 192.168.0.199 255.255.255.0 0.0.0.0\r\n");
    modDNS::LoadPerm(t.srv);
    modMain::StartServices(t.srv);
    ASSERT_TRUE(t.srv.ServerRunning);
    const size_t before = t.LogTexts().size();
    t.srv.DNSRequests.clear();

    OptionsForm f = NamedForm();
    f.Bind = "127.0.0.1";
    f.Recur = true;
    f.Servers = {"10.0.0.1", "10.0.0.9"};
    f.CName = true;
    f.Log = false;
    f.CacheTTL = 120;
    ASSERT_TRUE(modMain::StoreOptions(t.srv, f));

    Lines lines = t.LogTexts();
    // Cuts off the lines of the first start, which would otherwise satisfy the searches for a
    // service started.
    lines.erase(lines.begin(), lines.begin() + static_cast<long>(before));
    ASSERT_FALSE(lines.empty());
    // The pause must come before the reload and the start after it; the DNS start line is only
    // looked for, its place in between left open.
    EXPECT_EQ(lines.front(), "Server paused.");
    EXPECT_EQ(lines.at(1), "Loading root DNS server records...");
    EXPECT_EQ(lines.back(), "DHCP service started on 192.168.0.2") << "the scope read from named.perm again";
    EXPECT_NE(std::find(lines.begin(), lines.end(), "DNS service started on 127.0.0.1"), lines.end());
    EXPECT_TRUE(t.srv.ServerRunning);
    EXPECT_TRUE(t.net.dnsBound);
    EXPECT_EQ(t.net.dnsAddress, "127.0.0.1");
    EXPECT_EQ(t.srv.Options, modMain::OptionsToSettings(f));
    // Settings that are off have no line, here the log, and each external server gets an NS line
    // of its own in list order.
    EXPECT_EQ(t.ReadFile("orvanel.ini"),
              "Name: ns1.example.com\r\nHostsTTL: 3600 \r\nDNSBind: 127.0.0.1\r\nAutoCNAME: YES\r\n"
              "CacheTTL: 120 \r\nRecursionOut: YES\r\nNS: 10.0.0.1\r\nNS: 10.0.0.9\r\n");
    EXPECT_TRUE(t.op.messages.empty());
}

TEST(StoreOptions, PausedServicesStayPausedButRecordsReload) {
    TestServer t;
    const std::string hosts = t.dir + "/myhosts";
    t.WriteFile("myhosts", "10.1.2.3 printer\n");
    OptionsForm f = NamedForm();
    // The blanks around the path must be gone in the settings, in the file and in the name used to
    // open it.
    f.Hosts = " " + hosts + " ";
    f.HostsTTL = 86400;
    ASSERT_TRUE(modMain::StoreOptions(t.srv, f));
    EXPECT_FALSE(t.srv.ServerRunning);
    EXPECT_FALSE(t.net.dnsBound);
    const Lines lines = t.LogTexts();
    // Nothing was running, so there is nothing to pause; storing reloads the records and leaves
    // the services as they were.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Server paused."), 0);
    for (const auto& l : lines) EXPECT_EQ(l.find("service started"), std::string::npos) << l;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Loading hosts file '" + hosts + "'..."), lines.end());
    // The hosts file was read with the new path and TTL.
    const auto& printer = t.srv.DNSRecords.ByName("printer.");
    ASSERT_EQ(printer.size(), 1u);
    // 86400 can only come from this form, as NamedForm sets 3600.
    EXPECT_EQ(printer.front()->StoredTTL(), 86400);
    EXPECT_EQ(t.srv.Options.HOSTS, hosts);
    EXPECT_NE(t.ReadFile("orvanel.ini").find("Hosts: " + hosts + "\r\n"), std::string::npos);
}

TEST(StoreOptions, AFileThatCannotBeWrittenChangesNothing) {
    TestServer t;
    t.srv.Options.NAME = "old.example.com";
    t.srv.Options.DNSBIND = "10.0.0.2";
    modMain::StartServices(t.srv);
    // A copy, so that the comparison after the failed store is with the values from before it.
    const Settings old = t.srv.Options;
    const Lines linesBefore = t.LogTexts();
    // A folder where the file should be: no rename can replace it, not even
    // for root.
    std::filesystem::create_directory(t.dir + "/orvanel.ini");
    const auto listing = [&t] {
        Lines names;
        for (const auto& e : std::filesystem::directory_iterator(t.dir)) names.push_back(e.path().filename());
        // A directory iterator promises no order, so two listings compare reliably only when
        // sorted.
        std::sort(names.begin(), names.end());
        return names;
    };
    // Taken after the folder was made, so it is part of both listings and only a leftover file
    // would make them differ.
    const Lines filesBefore = listing();

    OptionsForm f = NamedForm();
    f.Bind = "127.0.0.1";
    // The file has to be written before anything else is touched: the checks below hold only if a
    // failure comes ahead of the new settings, the pause and the reload.
    EXPECT_FALSE(modMain::StoreOptions(t.srv, f));

    ASSERT_EQ(t.op.messages.size(), 1u);
    // rfind from position 0 tests the beginning only, leaving open what follows the path in the
    // message.
    EXPECT_EQ(t.op.messages[0].text.rfind("Could not save the settings to " + t.dir + "/orvanel.ini !", 0), 0u)
        << t.op.messages[0].text;
    EXPECT_NE(t.op.messages[0].text.find("The settings in force are unchanged."), std::string::npos);
    EXPECT_EQ(t.op.messages[0].icon, MsgIcon::Warning);
    EXPECT_EQ(t.srv.Options, old);
    EXPECT_EQ(t.LogTexts(), linesBefore) << "no pause, no reload";
    EXPECT_TRUE(t.srv.ServerRunning);
    // Still the old binding, although the form asked for 127.0.0.1.
    EXPECT_EQ(t.net.dnsAddress, "10.0.0.2");
    EXPECT_EQ(listing(), filesBefore) << "no temporary file left behind";
    EXPECT_TRUE(std::filesystem::is_directory(t.dir + "/orvanel.ini"));
}

}  // namespace
