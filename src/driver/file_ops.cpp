/*
 * Fills the table of system calls and builds the driver's file helpers on it. The helpers call
 * through `disk`, so pointing it at another table redirects them, except for
 * ensure_standard_descriptors(), which calls the system directly.
 */
#include "driver/file_ops.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

static int rename_noreplace_call(const char* from, const char* to) {
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

// open() is variadic, so its address does not fit the table's three-parameter pointer.
static int open_call(const char* path, int flags, mode_t mode) {
    return ::open(path, flags, mode);
}

// Entries are matched to the fields by position; link and rename share a type, so swapping them
// would still compile.
const file_ops real_file_ops = {
    ::stat,
    ::lstat,
    ::fstat,
    open_call,
    ::read,
    ::write,
    ::fsync,
    ::close,
    ::fchmod,
    ::fchown,
    ::unlink,
    ::link,
    rename_noreplace_call,
    ::rename,
};

const file_ops* disk = &real_file_ops;

int move_without_replacing(const char* from, const char* to) {
    if (disk->rename_noreplace(from, to) == 0) {
        return 0;
    }
    // Only these errors lead to the link fallback; any other, such as EEXIST, goes back to the
    // caller.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return -1;
    }
    // The file system has no no-replace rename: a hard link fails just as well when `to` exists.
    if (disk->link(from, to) != 0) {
        return -1;
    }
    if (disk->unlink(from) != 0) {
        int unlink_error = errno;
        disk->unlink(to);  // leave things as they were: `from` only
        // The second unlink may have changed errno; the caller is to see the first failure.
        errno = unlink_error;
        return -1;
    }
    return 0;
}

bool write_all(int fd, const char* bytes, std::size_t count) {
    while (count > 0) {
        ssize_t written = disk->write(fd, bytes, count);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (written == 0) {
            errno = EIO;  // a write that makes no progress would loop for ever
            return false;
        }
        // After 4 of 10 bytes, the next call starts at the fifth with 6 to go.
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

void sync_parent_directory(const char* path) {
    std::string_view name = path;
    std::string_view::size_type slash = name.rfind('/');
    // `a/b.c` gives `a`, `b.c` gives `.` and `/b.c` gives `/`.
    std::string directory(slash == std::string_view::npos ? std::string_view(".")
                          : slash == 0                    ? std::string_view("/")
                                                          : name.substr(0, slash));
    int fd = disk->open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd >= 0) {
        disk->fsync(fd);
        disk->close(fd);
    }
}

void ensure_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            int null_fd = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            // open() gives the lowest free number, often `fd` itself; closing it then would leave
            // the descriptor closed again.
            if (null_fd >= 0 && null_fd != fd) {
                ::dup2(null_fd, fd);
                ::close(null_fd);
            }
        }
    }
}
