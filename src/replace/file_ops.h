// Every operating-system call the runs make on files and standard streams, gathered in one
// table that is passed to whatever makes them, so that tests can record the calls and make any
// single one fail. The table is called from several threads at once (a formatter run's worker
// and I/O threads): every entry must be safe to call that way.
//
// Outside the table: the start-up of the process (signals, the standard descriptors) and the
// removal of temporaries on an interrupt, which runs on the signal thread after the runs are
// stopped and must not depend on a table a test may have swapped; and the descriptor limit.
#ifndef BRAXLE_REPLACE_FILE_OPS_H_
#define BRAXLE_REPLACE_FILE_OPS_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

/// One entry of a directory: its name, its inode number and whether it is a directory, a
/// regular file or other.
struct directory_entry {
    enum kind_type { directory, regular, other } kind;
    std::string name;
    ino_t inode;
};

/// The file calls, each with the meaning and the failure convention (-1 and errno) of the
/// system call of the same name.
struct file_ops {
    int (*stat)(const char* path, struct stat* info);
    int (*lstat)(const char* path, struct stat* info);
    int (*fstat)(int fd, struct stat* info);
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*read)(int fd, void* bytes, std::size_t count);
    ssize_t (*write)(int fd, const void* bytes, std::size_t count);
    ssize_t (*pread)(int fd, void* bytes, std::size_t count, off_t offset);
    ssize_t (*pwrite)(int fd, const void* bytes, std::size_t count, off_t offset);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*fchmod)(int fd, mode_t mode);
    int (*fchown)(int fd, uid_t owner, gid_t group);
    /// The calls on an entry of a directory: `dir` is an open directory (AT_FDCWD for the
    /// current one) and `path` is taken relative to it, so that a directory swapped for a
    /// symbolic link once it is open cannot lead anywhere else. openat(2), fstatat(2) (`flags`
    /// AT_SYMLINK_NOFOLLOW or 0), unlinkat(2) (`flags` 0), and linkat(2) and renameat2(2)
    /// between two entries of the same directory. renameat2's `flags` are 0 (replace what is
    /// at `to`), RENAME_NOREPLACE (fail with EEXIST when `to` exists) or RENAME_EXCHANGE (swap
    /// the two entries in one step).
    int (*openat)(int dir, const char* path, int flags, mode_t mode);
    int (*fstatat)(int dir, const char* path, struct stat* info, int flags);
    int (*unlinkat)(int dir, const char* path, int flags);
    int (*linkat)(int dir, const char* from, const char* to);
    int (*renameat2)(int dir, const char* from, const char* to, unsigned flags);
    /// flock(2): `operation` is LOCK_EX, LOCK_SH or LOCK_UN, maybe with LOCK_NB.
    int (*flock)(int fd, int operation);
    /// isatty(3): 1 when `fd` is a terminal, else 0.
    int (*isatty)(int fd);
    /// Gives `to_fd` the POSIX access ACL of `from_fd` when that ACL says more than the mode
    /// bits; nothing otherwise. Fails rather than leave `to_fd` with wider access.
    int (*copy_acl)(int from_fd, int to_fd);
    /// Gives `to_fd` the extended attributes of `from_fd` (the ACL excepted).
    int (*copy_xattrs)(int from_fd, int to_fd);
    /// realpath(3): puts in `resolved` the absolute path `path` leads to, every symbolic link
    /// followed. Gives 0, or -1 with errno set.
    int (*realpath)(const char* path, std::string* resolved);
    /// The rows of the terminal `fd` (ioctl TIOCGWINSZ). Gives 0, or -1 with errno set.
    int (*terminal_rows)(int fd, unsigned short* rows);
    /// Puts the entries of the open directory `dir` ("." and ".." left out) in `entries`, in no
    /// particular order; symbolic links are "other", never followed. `dir` stays open. Fails
    /// with ENOMEM when the entries cannot all be held.
    int (*list_directory)(int dir, std::vector<directory_entry>* entries);
};

/// The calls of the running system.
extern const file_ops real_file_ops;

/// Renames the entry `from` of the directory `dir` to `to` unless `to` already exists, in which
/// case it fails and changes nothing. Where the file system cannot rename that way, links `to`
/// and then unlinks `from`; where it takes no hard links either, renames after checking that
/// `to` is free. Returns 0 or -1 with errno set.
int move_without_replacing(const file_ops& ops, int dir, const char* from, const char* to);

/// Writes all `count` bytes to `fd`, going on after short writes and interruptions. Returns 0
/// or an errno value.
int write_all(const file_ops& ops, int fd, const char* bytes, std::size_t count);

/// The directory that holds the entry `path`: what comes before its last slash, "." when there
/// is none.
std::string parent_directory(std::string_view path);

/// Flushes the directory `directory` to the disk. Returns 0 or an errno value; a file system
/// that cannot sync directories is no failure.
int sync_directory(const file_ops& ops, const char* directory);

/// Flushes the open directory `dir` to the disk. Returns 0 or an errno value; a file system that
/// cannot sync directories is no failure.
int sync_open_directory(const file_ops& ops, int dir);

/// Whether an errno value from renameat2 or linkat says the file system cannot do that at all.
bool not_supported_here(int error);

/// Flushes the directory that holds the entry `path` to the disk. Returns 0 or an errno value
/// (ENOMEM when there is no memory for the directory's name); a file system that cannot sync
/// directories is no failure.
int sync_parent_directory(const file_ops& ops, const char* path);

/// Whether a failed link(2) says that this file system, or this file, takes no more hard links.
bool no_hard_links_here(int error);

#endif  // BRAXLE_REPLACE_FILE_OPS_H_
