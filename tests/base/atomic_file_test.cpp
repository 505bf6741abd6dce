// WriteFileAtomic: a file is replaced whole or not at all, and no
// temporary file stays behind.
#include "base/atomic_file.h"

#include <gtest/gtest.h>

#include <fnmatch.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs WriteFileAtomic on real files in a temporary folder that is made anew for each test and
// removed afterwards. A test usually prepares the target, replaces it and then compares both the
// content and the list of names in the folder, so a temporary file left behind fails it as surely
// as wrong content. Success is an empty result; on failure the result carries a number and a
// description. The last two tests do without the folder: one checks how errno values become those
// numbers, the other matches file names against the data folder's ignore patterns.
class AtomicFileTest : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "orvanel-atomic-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs a writable string, which afterwards holds
        // the real name.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        // The overload with an error code does not throw, so trouble while cleaning up cannot fail
        // a test.
        fs::remove_all(dir, ec);
    }
    [[nodiscard]] std::string P(const std::string& name) const { return dir + "/" + name; }
    // A file that cannot be opened reads as empty text, so a test that expects empty content has
    // to check separately that the file exists.
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static void Write(const std::string& path, const std::string& content) {
        // The stream is a temporary and closes at the end of the statement, so the content is in
        // the file before the next line runs.
        std::ofstream(path, std::ios::binary) << content;
    }
    // Every entry of the folder, by name.
    [[nodiscard]] std::vector<std::string> Entries() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
        // A directory iterator has no fixed order; sorting lets the tests compare with a list
        // written in order.
        std::sort(out.begin(), out.end());
        return out;
    }
    static mode_t Mode(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(stat(path.c_str(), &st), 0);
        // Keeps the permission and special bits and drops the file type.
        return st.st_mode & 07777;
    }
};

using Names = std::vector<std::string>;

TEST_F(AtomicFileTest, WritesANewFileExactly) {
    // The explicit length of 24 carries the content past its zero byte: two lines of 8, the zero,
    // six letters and the final 0xFF.
    std::string content = std::string("line 1\r\nline 2\r\n\0binary\xff", 24);
    EXPECT_FALSE(modMain::WriteFileAtomic(P("named.perm"), content));
    EXPECT_EQ(Read(P("named.perm")), content);
    EXPECT_EQ(Entries(), (Names{"named.perm"}));
    // With no old file to take a mode from, the result is 0644.
    EXPECT_EQ(Mode(P("named.perm")), 0644u);
}

TEST_F(AtomicFileTest, ReplacesTheWholeFile) {
    // Far longer than the 7 bytes that replace it, so any old content left at the end would show.
    Write(P("named.cache"), std::string(10000, 'x'));
    EXPECT_FALSE(modMain::WriteFileAtomic(P("named.cache"), "short\r\n"));
    EXPECT_EQ(Read(P("named.cache")), "short\r\n");
    EXPECT_EQ(Entries(), (Names{"named.cache"}));
}

TEST_F(AtomicFileTest, EmptyContentGivesAnEmptyFile) {
    Write(P("f"), "old");
    EXPECT_FALSE(modMain::WriteFileAtomic(P("f"), ""));
    // Needed besides the size check, which would throw if the file were missing.
    EXPECT_TRUE(fs::exists(P("f")));
    EXPECT_EQ(fs::file_size(P("f")), 0u);
    EXPECT_EQ(Entries(), (Names{"f"}));
}

TEST_F(AtomicFileTest, KeepsTheModeOfTheReplacedFile) {
    Write(P("f"), "old");
    // Differs from the 0644 a new file gets, so the check below can tell a kept mode from a
    // default one.
    ASSERT_EQ(chmod(P("f").c_str(), 0600), 0);
    EXPECT_FALSE(modMain::WriteFileAtomic(P("f"), "new"));
    EXPECT_EQ(Mode(P("f")), 0600u);
    EXPECT_EQ(Read(P("f")), "new");
}

TEST_F(AtomicFileTest, ManyReplacementsLeaveOneFile) {
    for (int i = 0; i < 50; ++i) ASSERT_FALSE(modMain::WriteFileAtomic(P("f"), std::to_string(i)));
    EXPECT_EQ(Read(P("f")), "49");
    EXPECT_EQ(Entries(), (Names{"f"}));
}

TEST_F(AtomicFileTest, MissingFolderFails) {
    // The missing parent folder is not made for the caller; the call fails and leaves nothing
    // behind.
    auto f = modMain::WriteFileAtomic(P("missing/f"), "x");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Number, 76);  // path not found
    EXPECT_FALSE(f->Description.empty());
    EXPECT_TRUE(Entries().empty());
}

TEST_F(AtomicFileTest, FolderThatIsAFileFails) {
    Write(P("plain"), "keep");
    // The parent is a plain file here, which gives the same number as a missing one: ENOENT and
    // ENOTDIR both map to 76.
    auto f = modMain::WriteFileAtomic(P("plain/f"), "x");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Number, 76);
    EXPECT_EQ(Read(P("plain")), "keep");
    EXPECT_EQ(Entries(), (Names{"plain"}));
}

TEST_F(AtomicFileTest, TargetThatCannotBeReplacedStaysAndNoTempRemains) {
    // A non-empty folder where the file should be: rename fails.
    fs::create_directory(P("target"));
    Write(P("target/inside"), "keep");
    auto f = modMain::WriteFileAtomic(P("target"), "new content");
    ASSERT_TRUE(f);
    EXPECT_TRUE(fs::is_directory(P("target")));
    EXPECT_EQ(Read(P("target/inside")), "keep");
    EXPECT_EQ(Entries(), (Names{"target"}));
}

TEST_F(AtomicFileTest, FailedWriteKeepsTheOldFile) {
    // A file size limit makes the write fail part way, as a full disk would.
    Write(P("named.perm"), "old content\r\n");
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct sigaction ignore {}, before {};
    // By default the signal for crossing the size limit ends the process. Ignored, it lets the
    // write fail with EFBIG, which the code under test can handle.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &before), 0);
    struct rlimit small = old;
    // Only the soft limit is lowered, so the old value can be set again without privileges. The
    // 5000 bytes written below cannot fit in 1000.
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    auto f = modMain::WriteFileAtomic(P("named.perm"), std::string(5000, 'n'));
    // Saved at once, because the calls that restore the settings may change errno.
    int err = errno;
    // The limit and the signal setting hold for the whole process, so both are put back before the
    // result is checked; a failed check would otherwise leave them in place for later tests.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    ASSERT_EQ(sigaction(SIGXFSZ, &before, nullptr), 0);
    ASSERT_TRUE(f) << std::strerror(err);
    EXPECT_FALSE(f->Description.empty());
    EXPECT_EQ(Read(P("named.perm")), "old content\r\n");
    EXPECT_EQ(Entries(), (Names{"named.perm"}));
}

TEST_F(AtomicFileTest, ThroughASymlinkedFolder) {
    fs::create_directory(P("real"));
    fs::create_directory_symlink(P("real"), P("link"));
    EXPECT_FALSE(modMain::WriteFileAtomic(P("link/f"), "via link"));
    EXPECT_EQ(Read(P("real/f")), "via link");
}

TEST_F(AtomicFileTest, ASymlinkedFileStaysALink) {
    fs::create_directory(P("real"));
    Write(P("real/named.perm"), "old");
    fs::create_symlink(P("real/named.perm"), P("named.perm"));
    EXPECT_FALSE(modMain::WriteFileAtomic(P("named.perm"), "new"));
    EXPECT_TRUE(fs::is_symlink(P("named.perm")));
    // The link is followed, so the new content is in the file it points to and not in a plain file
    // that took the link's place.
    EXPECT_EQ(Read(P("real/named.perm")), "new");
    EXPECT_EQ(Entries(), (Names{"named.perm", "real"}));
    size_t inReal = 0;
    for (const auto& e : fs::directory_iterator(P("real"))) {
        (void)e;
        // Entries lists only the top folder, so a temporary file left beside the link's target has
        // to be looked for here.
        ++inReal;
    }
    EXPECT_EQ(inReal, 1u);
    // A link to nowhere is replaced by the file itself.
    fs::create_symlink(P("nowhere/f"), P("dangling"));
    EXPECT_FALSE(modMain::WriteFileAtomic(P("dangling"), "x"));
    // Read follows links, so it would give empty text if the link to the missing folder were still
    // there.
    EXPECT_EQ(Read(P("dangling")), "x");
}

TEST(FileFailure, NumbersForErrno) {
    const std::pair<int, int> cases[] = {
        {EACCES, 70}, {EPERM, 70}, {EROFS, 70}, {ENOSPC, 61}, {EDQUOT, 61},
        {ENOENT, 76}, {ENOTDIR, 76}, {EIO, 75}, {EISDIR, 75}, {EFBIG, 75},
    };
    for (const auto& [err, number] : cases) {
        Failure f = modMain::FileFailure(err);
        EXPECT_EQ(f.Number, number) << err;
        // The description is the system's own text for the error, unchanged.
        EXPECT_EQ(f.Description, std::strerror(err)) << err;
    }
}

// The data folder is shipped in the source tree: what the running server
// writes there, a killed writer's temporary files included, must not show up
// as changes, while the operator's own files must.
TEST(DataFolderIgnore, CoversWhatTheServerWrites) {
    std::ifstream in(std::string(TEST_DATA_DIR) + "/../../data/.gitignore");
    // Without the file there would be no patterns, and the rows that expect false would pass for
    // the wrong reason.
    ASSERT_TRUE(in.is_open());
    std::vector<std::string> patterns;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') patterns.push_back(line);
    // A name is ignored if at least one pattern matches it whole. fnmatch knows plain wildcards
    // only, so a line using git's own syntax, such as a leading exclamation mark, would be matched
    // literally.
    auto ignored = [&](const std::string& name) {
        return std::any_of(patterns.begin(), patterns.end(),
                           [&](const std::string& p) { return fnmatch(p.c_str(), name.c_str(), 0) == 0; });
    };
    // Temporary names are the target's name, a fixed middle part and six varying characters. The
    // false rows guard against patterns so wide that they would hide the operator's files as well.
    const std::pair<const char*, bool> cases[] = {
        {"named.cache", true},
        {"dhcp.dat", true},
        {"support.txt", true},
        {"named.cache.orvanel-tmp-a1B2c3", true},
        {"dhcp.dat.orvanel-tmp-ZZ9yx8", true},
        {"named.perm.orvanel-tmp-000000", true},
        {"orvanel.ini.orvanel-tmp-Qw3rty", true},
        {"named.perm", false},
        {"named.root", false},
        {"orvanel.ini", false},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(ignored(name), expected) << name;
}

}  // namespace
