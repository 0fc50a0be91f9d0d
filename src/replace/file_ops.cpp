#include "replace/file_ops.h"

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/acl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

static int openat_call(int dir, const char* path, int flags, mode_t mode) {
    return ::openat(dir, path, flags, mode);
}

static int linkat_call(int dir, const char* from, const char* to) {
    return ::linkat(dir, from, dir, to, 0);
}

static int renameat2_call(int dir, const char* from, const char* to, unsigned flags) {
    return ::renameat2(dir, from, dir, to, flags);
}

static int open_call(const char* path, int flags, mode_t mode) {
    return ::open(path, flags, mode);
}

static int copy_acl_call(int from_fd, int to_fd) {
    acl_t acl = ::acl_get_fd(from_fd);
    if (acl == nullptr) {
        // A file system without ACLs: the mode bits, already copied, say everything.
        return errno == ENOTSUP || errno == ENOSYS ? 0 : -1;
    }
    int result = 0;
    if (::acl_equiv_mode(acl, nullptr) != 0) {  // more than the mode bits say
        result = ::acl_set_fd(to_fd, acl);
    }
    int error = errno;
    ::acl_free(acl);
    errno = error;
    return result;
}

static int copy_xattrs_call(int from_fd, int to_fd) {
    // The default check leaves out the ACL (copied with the permissions) and the attributes the
    // system keeps for itself.
    return ::attr_copy_fd(nullptr, from_fd, nullptr, to_fd, nullptr, nullptr);
}

static int realpath_call(const char* path, std::string* resolved) {
    char* found = ::realpath(path, nullptr);
    if (found == nullptr) {
        return -1;
    }
    *resolved = found;
    std::free(found);
    return 0;
}

static int terminal_rows_call(int fd, unsigned short* rows) {
    struct winsize size = {};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0) {
        return -1;
    }
    *rows = size.ws_row;
    return 0;
}

// Reads the entries of the open `directory` (whose descriptor is `fd`) into `entries`; gives 0
// or an errno value, ENOMEM when they cannot all be held.
static int read_entries(DIR* directory, int fd, std::vector<directory_entry>* entries) {
    try {
        errno = 0;
        while (dirent* entry = ::readdir(directory)) {
            std::string_view name = entry->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {  // some file systems do not say: ask without following links
                struct stat info;
                if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
                    type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
                }
            }
            entries->push_back({type == DT_DIR   ? directory_entry::directory
                                : type == DT_REG ? directory_entry::regular
                                                 : directory_entry::other,
                                std::string(name), entry->d_ino});
            errno = 0;
        }
        return errno;
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
}

static int list_directory_call(int dir, std::vector<directory_entry>* entries) {
    int fd = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);  // closedir closes the descriptor it was given
    if (fd < 0) {
        return -1;
    }
    DIR* directory = ::fdopendir(fd);
    if (directory == nullptr) {
        int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    int error = read_entries(directory, fd, entries);
    ::closedir(directory);
    errno = error;
    return error == 0 ? 0 : -1;
}

const file_ops real_file_ops = {
    ::stat,
    ::lstat,
    ::fstat,
    open_call,
    ::read,
    ::write,
    ::pread,
    ::pwrite,
    ::fsync,
    ::close,
    ::fchmod,
    ::fchown,
    openat_call,
    ::fstatat,
    ::unlinkat,
    linkat_call,
    renameat2_call,
    ::flock,
    ::isatty,
    copy_acl_call,
    copy_xattrs_call,
    realpath_call,
    terminal_rows_call,
    list_directory_call,
};

bool no_hard_links_here(int error) {
    return error == EPERM || error == EMLINK || error == ENOTSUP || error == EOPNOTSUPP ||
           error == ENOSYS;
}

bool not_supported_here(int error) {
    return error == EINVAL || error == ENOSYS || error == ENOTSUP;
}

int move_without_replacing(const file_ops& ops, int dir, const char* from, const char* to) {
    if (ops.renameat2(dir, from, to, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (!not_supported_here(errno)) {
        return -1;
    }
    // The file system has no no-replace rename: a hard link fails just as well when `to` exists.
    if (ops.linkat(dir, from, to) == 0) {
        if (ops.unlinkat(dir, from, 0) != 0) {
            int unlink_error = errno;
            ops.unlinkat(dir, to, 0);  // leave things as they were: `from` only
            errno = unlink_error;
            return -1;
        }
        return 0;
    }
    if (!no_hard_links_here(errno)) {
        return -1;
    }
    // Neither (exFAT, FAT): a plain rename once `to` is seen to be free. Other runs of the tool
    // on this file wait for the lock on the source, so only another program could take `to`
    // between the look and the rename.
    struct stat entry;
    if (ops.fstatat(dir, to, &entry, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    if (errno != ENOENT) {
        return -1;
    }
    return ops.renameat2(dir, from, to, 0);
}

int write_all(const file_ops& ops, int fd, const char* bytes, std::size_t count) {
    while (count > 0) {
        ssize_t written = ops.write(fd, bytes, count);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (written == 0) {
            return EIO;  // a write that makes no progress would loop for ever
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return 0;
}

std::string parent_directory(std::string_view path) {
    std::string_view::size_type slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? std::string_view(".")
                       : slash == 0                    ? std::string_view("/")
                                                       : path.substr(0, slash));
}

int sync_parent_directory(const file_ops& ops, const char* path) {
    try {
        return sync_directory(ops, parent_directory(path).c_str());
    } catch (const std::bad_alloc&) {
        return ENOMEM;  // no memory for the directory's name
    }
}

int sync_directory(const file_ops& ops, const char* directory) {
    int fd = ops.open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) {
        return errno;
    }
    int error = sync_open_directory(ops, fd);
    ops.close(fd);
    return error;
}

int sync_open_directory(const file_ops& ops, int dir) {
    int error = ops.fsync(dir) == 0 ? 0 : errno;
    // Some file systems cannot sync a directory at all; their entries are as durable as they get.
    return error == EINVAL || error == ENOTSUP ? 0 : error;
}
