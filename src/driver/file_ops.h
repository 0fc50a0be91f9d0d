// Every operating-system call the driver makes on files and standard streams, gathered behind
// one table so that tests can make any single call fail.
#ifndef BRAXLE_DRIVER_FILE_OPS_H_
#define BRAXLE_DRIVER_FILE_OPS_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

/// The file calls, each with the meaning and the failure convention (-1 and errno) of the
/// system call of the same name.
struct file_ops {
    int (*stat)(const char* path, struct stat* info);
    int (*lstat)(const char* path, struct stat* info);
    int (*fstat)(int fd, struct stat* info);
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*read)(int fd, void* bytes, std::size_t count);
    ssize_t (*write)(int fd, const void* bytes, std::size_t count);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*fchmod)(int fd, mode_t mode);
    int (*fchown)(int fd, uid_t owner, gid_t group);
    int (*unlink)(const char* path);
    int (*link)(const char* from, const char* to);
    /// rename(2) with RENAME_NOREPLACE: fails with EEXIST when `to` exists.
    int (*rename_noreplace)(const char* from, const char* to);
    /// rename(2): puts `from` in the place of `to` in one step, replacing what was there.
    int (*rename)(const char* from, const char* to);
};

/// The calls of the running system.
extern const file_ops real_file_ops;

/// The calls the driver uses; tests point it at a table of their own.
extern const file_ops* disk;

/// Renames `from` to `to` unless `to` already exists, in which case it fails and changes
/// nothing. Where the file system cannot rename that way, links `to` and then unlinks `from`.
/// Returns 0 or -1 with errno set.
int move_without_replacing(const char* from, const char* to);

/// Writes all `count` bytes to `fd`, going on after short writes and interruptions.
bool write_all(int fd, const char* bytes, std::size_t count);

/// Flushes the directory entry of `path` (its parent directory) to the disk; best effort.
void sync_parent_directory(const char* path);

/// Opens /dev/null on any of the three standard descriptors that is closed, so that no file
/// the run opens can take their place and receive the trace or the messages.
void ensure_standard_descriptors();

#endif  // BRAXLE_DRIVER_FILE_OPS_H_
