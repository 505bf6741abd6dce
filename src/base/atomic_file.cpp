#include "base/atomic_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unordered_set>
#include <sys/stat.h>
#include <unistd.h>

namespace modMain {

namespace {

// The temporary file's name: the file's own name, this marker, then the six
// characters mkstemp chooses. Distinct enough that nothing else matches it.
constexpr std::string_view TempMarker = ".orvanel-tmp-";

bool IsTempOf(const std::string& entry, const std::string& base) {
    const size_t stem = base.size() + TempMarker.size();
    if (entry.size() != stem + 6 || entry.compare(0, base.size(), base) != 0 ||
        entry.compare(base.size(), TempMarker.size(), TempMarker) != 0)
        return false;
    for (size_t i = stem; i < entry.size(); ++i) {
        const char c = entry[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

// A writer killed between creating its temporary file and the rename leaves
// that file behind; the next writer of the same file removes it, so crashes
// do not pile up copies of the data beside it.
void RemoveStaleTemps(const std::string& path) {
    namespace fs = std::filesystem;
    const fs::path p(path);
    const std::string base = p.filename().string();
    std::error_code ec;
    fs::directory_iterator it(p.has_parent_path() ? p.parent_path() : fs::path("."), ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (IsTempOf(entry, base) && it->is_regular_file(ec)) unlink(it->path().c_str());
    }
}

}  // namespace

Failure FileFailure(int err) {
    int number = 75;  // path/file access error
    switch (err) {
        case EACCES:
        case EPERM:
        case EROFS: number = 70; break;   // permission denied
        case ENOSPC:
        case EDQUOT: number = 61; break;  // disk full
        case ENOENT:
        case ENOTDIR: number = 76; break; // path not found
        default: break;
    }
    return {number, std::strerror(err)};
}

std::optional<Failure> WriteFileAtomic(const std::string& pathIn, std::string_view content) {
    // A file that is a symbolic link is replaced where the link points, so
    // the link stays (renaming over it would put a plain file in its place).
    std::string path = pathIn;
    struct stat lst {};
    if (lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        if (char* real = realpath(path.c_str(), nullptr)) {
            path = real;
            std::free(real);
        }
    }
    // Temp files are left only by a writer killed in an earlier run: look
    // for them once per file, not at every write (dhcp.dat is written often).
    static std::unordered_set<std::string> swept;
    if (swept.insert(path).second) RemoveStaleTemps(path);
    std::string tmp = path + std::string(TempMarker) + "XXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0) return FileFailure(errno);
    auto fail = [&](int err) {
        close(fd);
        unlink(tmp.c_str());
        return FileFailure(err);
    };
    // Keep the mode of the file being replaced, or an ordinary one for a new file.
    struct stat st {};
    mode_t mode = 0644;
    if (stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
    if (fchmod(fd, mode) != 0) return fail(errno);
    const char* p = content.data();
    size_t left = content.size();
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (fsync(fd) != 0) return fail(errno);
    if (close(fd) != 0) {
        int err = errno;
        unlink(tmp.c_str());
        return FileFailure(err);
    }
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        unlink(tmp.c_str());
        return FileFailure(err);
    }
    // The rename itself must survive a power cut too.
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)fsync(dir);
        close(dir);
    }
    return std::nullopt;
}

}  // namespace modMain
