#include "shell/atomic_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace modMain {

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
    std::string tmp = path + ".XXXXXX";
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
    return std::nullopt;
}

}  // namespace modMain
