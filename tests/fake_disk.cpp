/*
 * Test double behind a table of file operations. Most entries work out the path a call concerns,
 * pass it to should_fail, and go on to real_file_ops only when no planned failure applies.
 * Descriptors are turned back into paths through open_paths, which the open calls fill and close
 * empties. Plans, recorded calls, captured output and counters are globals shared by the whole
 * process, so a test calls install_fake_disk first, then plans failures or actions, then runs the
 * code under test and reads the results.
 */
#include "fake_disk.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <vector>

namespace {

// A plan is used up by counting: skip runs down first, then times. With skip 1 and times 2 the
// first matching call passes, the second and third fail, and later ones pass again. A negative
// times is not counted down, so that plan does not run out.
struct planned_failure {
    disk_call call;
    std::string path_suffix;
    int error;
    int skip;
    int times;
};

// An emptied action marks a plan that has run. The entry stays in the list, so should_fail can go
// on iterating over it.
struct planned_action {
    disk_call call;
    std::string path_suffix;
    std::function<void()> action;
};

// The formatter run calls the table from several threads at once.
std::recursive_mutex fake_mutex;

std::vector<planned_failure> failures;
std::vector<planned_action> actions;
std::vector<recorded_call> calls;
// Holds descriptors opened through the fake and not yet closed through it; others have no name
// here.
std::map<int, std::string> open_paths;
std::string stdout_text;
std::string stderr_text;
int stdin_read_count = 0;
std::size_t write_limit = 0;
bool stdin_terminal = false;

// The size check comes first because the subtraction would wrap around for a suffix longer than
// the text. An empty suffix matches each path, and a bare "a.c" matches "sub/a.c" but also "ba.c";
// a leading slash pins the whole name.
bool ends_with(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Records the call and tells whether it is to fail; sets errno when it is.
bool should_fail(disk_call call, const std::string& path, const std::string& to = "") {
    // Held while the action runs as well, so no other thread's call is recorded in between. The
    // mutex is recursive because the action may itself call through the table.
    std::lock_guard<std::recursive_mutex> lock(fake_mutex);
    // Recorded before the outcome is known, so calls that are made to fail are in the list too.
    calls.push_back({call, path, to});
    for (planned_action& planned : actions) {
        if (planned.action && planned.call == call && ends_with(path, planned.path_suffix)) {
            // Moved out and cleared before it runs, so that a matching call made by the action
            // itself does not start it again.
            std::function<void()> action = std::move(planned.action);
            planned.action = nullptr;
            action();
        }
    }
    // Plans are tried in the order they were made, and the first that applies ends the search;
    // plans after it do not count this call against their skip.
    for (planned_failure& failure : failures) {
        if (failure.call != call || !ends_with(path, failure.path_suffix)) {
            continue;
        }
        if (failure.skip > 0) {
            --failure.skip;
            continue;
        }
        // A spent plan is passed over rather than ending the search, so a later plan for the same
        // path can still apply.
        if (failure.times == 0) {
            continue;
        }
        if (failure.times > 0) {
            --failure.times;
        }
        // Set after the action has run, since the action's own calls may change errno.
        errno = failure.error;
        return true;
    }
    return false;
}

// Gives a copy, so the name stays valid after another thread closes the descriptor. An unknown
// descriptor gives an empty path, which only an empty suffix matches.
std::string path_of(int fd) {
    std::lock_guard<std::recursive_mutex> lock(fake_mutex);
    if (fd == 1 || fd == 2) {
        return fd == 1 ? "<stdout>" : "<stderr>";
    }
    auto found = open_paths.find(fd);
    return found == open_paths.end() ? std::string() : found->second;
}

int fake_stat(const char* path, struct stat* info) {
    return should_fail(disk_call::stat, path) ? -1 : real_file_ops.stat(path, info);
}
int fake_lstat(const char* path, struct stat* info) {
    return should_fail(disk_call::lstat, path) ? -1 : real_file_ops.lstat(path, info);
}
int fake_fstat(int fd, struct stat* info) {
    return should_fail(disk_call::fstat, path_of(fd)) ? -1 : real_file_ops.fstat(fd, info);
}
int fake_open(const char* path, int flags, mode_t mode) {
    if (should_fail(disk_call::open, path)) {
        return -1;
    }
    // The real call is made without the lock, so threads do not wait for each other's disk work.
    int fd = real_file_ops.open(path, flags, mode);
    if (fd >= 0) {
        std::lock_guard<std::recursive_mutex> lock(fake_mutex);
        open_paths[fd] = path;
    }
    return fd;
}
ssize_t fake_read(int fd, void* bytes, std::size_t count) {
    // Answered before should_fail, so reads of standard input are neither recorded nor made to
    // fail, only counted.
    if (fd == 0) {
        std::lock_guard<std::recursive_mutex> lock(fake_mutex);
        ++stdin_read_count;
        return 0;
    }
    return should_fail(disk_call::read, path_of(fd)) ? -1 : real_file_ops.read(fd, bytes, count);
}
ssize_t fake_write(int fd, const void* bytes, std::size_t count) {
    // Comes before the capture, so a planned failure on "<stdout>" or "<stderr>" leaves the
    // captured text unchanged.
    if (should_fail(disk_call::write, path_of(fd))) {
        return -1;
    }
    if (fd == 1 || fd == 2) {
        std::lock_guard<std::recursive_mutex> lock(fake_mutex);
        (fd == 1 ? stdout_text : stderr_text).append(static_cast<const char*>(bytes), count);
        return static_cast<ssize_t>(count);
    }
    // Shortens file writes only; the captured streams take everything. With a limit of 2, a caller
    // writing 5 bytes needs three calls: 2, 2 and 1.
    if (write_limit > 0 && count > write_limit) {
        count = write_limit;
    }
    return real_file_ops.write(fd, bytes, count);
}
ssize_t fake_pread(int fd, void* bytes, std::size_t count, off_t offset) {
    return should_fail(disk_call::pread, path_of(fd))
               ? -1
               : real_file_ops.pread(fd, bytes, count, offset);
}
ssize_t fake_pwrite(int fd, const void* bytes, std::size_t count, off_t offset) {
    return should_fail(disk_call::pwrite, path_of(fd))
               ? -1
               : real_file_ops.pwrite(fd, bytes, count, offset);
}
int fake_fsync(int fd) {
    return should_fail(disk_call::fsync, path_of(fd)) ? -1 : real_file_ops.fsync(fd);
}
int fake_close(int fd) {
    std::string path = path_of(fd);
    {
        // The name is removed before the real close. Once the number is free, another thread's
        // open may be given it, and erasing afterwards would drop that thread's new entry.
        std::lock_guard<std::recursive_mutex> lock(fake_mutex);
        open_paths.erase(fd);
    }
    int result = real_file_ops.close(fd);  // the descriptor is released even when close fails
    return should_fail(disk_call::close, path) ? -1 : result;
}
int fake_fchmod(int fd, mode_t mode) {
    return should_fail(disk_call::fchmod, path_of(fd)) ? -1 : real_file_ops.fchmod(fd, mode);
}
int fake_fchown(int fd, uid_t owner, gid_t group) {
    return should_fail(disk_call::fchown, path_of(fd)) ? -1
                                                       : real_file_ops.fchown(fd, owner, group);
}
// The path an entry of the directory `dir` goes by: the directory's own path, as it was opened
// through the fake, then the entry.
std::string path_at(int dir, const char* path) {
    // These paths do not depend on the descriptor and stay as given. Otherwise "a.c" in a
    // directory opened as "tree/sub" becomes "tree/sub/a.c", the form that suffixes are matched
    // against.
    if (dir == AT_FDCWD || path[0] == '/') {
        return path;
    }
    return path_of(dir) + "/" + path;
}

int fake_openat(int dir, const char* path, int flags, mode_t mode) {
    std::string full = path_at(dir, path);
    // Recorded as a plain open, so one plan covers both ways of opening.
    if (should_fail(disk_call::open, full)) {
        return -1;
    }
    int fd = real_file_ops.openat(dir, path, flags, mode);
    if (fd >= 0) {
        std::lock_guard<std::recursive_mutex> lock(fake_mutex);
        open_paths[fd] = full;
    }
    return fd;
}
int fake_fstatat(int dir, const char* path, struct stat* info, int flags) {
    // The flag picks the kind, so plans for stat and lstat work here as they do for the calls that
    // take a path alone.
    disk_call call = (flags & AT_SYMLINK_NOFOLLOW) != 0 ? disk_call::lstat : disk_call::stat;
    return should_fail(call, path_at(dir, path)) ? -1
                                                 : real_file_ops.fstatat(dir, path, info, flags);
}
int fake_unlinkat(int dir, const char* path, int flags) {
    return should_fail(disk_call::unlink, path_at(dir, path))
               ? -1
               : real_file_ops.unlinkat(dir, path, flags);
}
int fake_linkat(int dir, const char* from, const char* to) {
    return should_fail(disk_call::link, path_at(dir, from), path_at(dir, to))
               ? -1
               : real_file_ops.linkat(dir, from, to);
}
int fake_renameat2(int dir, const char* from, const char* to, unsigned flags) {
    // The flags are compared as a whole; a value equal to neither constant counts as a plain
    // rename.
    disk_call call = flags == RENAME_NOREPLACE  ? disk_call::rename_noreplace
                     : flags == RENAME_EXCHANGE ? disk_call::rename_exchange
                                                : disk_call::rename;
    return should_fail(call, path_at(dir, from), path_at(dir, to))
               ? -1
               : real_file_ops.renameat2(dir, from, to, flags);
}
int fake_flock(int fd, int operation) {
    return should_fail(disk_call::flock, path_of(fd)) ? -1 : real_file_ops.flock(fd, operation);
}
int fake_isatty(int fd) {
    return fd == 0 ? (stdin_terminal ? 1 : 0) : real_file_ops.isatty(fd);
}
int fake_copy_acl(int from_fd, int to_fd) {
    // Matched by the destination's path, not the source's.
    return should_fail(disk_call::copy_acl, path_of(to_fd))
               ? -1
               : real_file_ops.copy_acl(from_fd, to_fd);
}
int fake_copy_xattrs(int from_fd, int to_fd) {
    return should_fail(disk_call::copy_xattrs, path_of(to_fd))
               ? -1
               : real_file_ops.copy_xattrs(from_fd, to_fd);
}

int fake_list_directory(int dir, std::vector<directory_entry>* entries) {
    return should_fail(disk_call::list_directory, path_of(dir))
               ? -1
               : real_file_ops.list_directory(dir, entries);
}

int fake_realpath(const char* path, std::string* resolved) {
    return real_file_ops.realpath(path, resolved);
}

int fake_terminal_rows(int fd, unsigned short* rows) {
    return real_file_ops.terminal_rows(fd, rows);
}

// Filled by position, so the order must follow the fields of file_ops. Several entries share a
// signature, such as fake_fsync and fake_close, and swapping those would still compile.
const file_ops fake_file_ops = {
    fake_stat,        fake_lstat,     fake_fstat,         fake_open,           fake_read,
    fake_write,       fake_pread,     fake_pwrite,        fake_fsync,          fake_close,
    fake_fchmod,      fake_fchown,    fake_openat,        fake_fstatat,        fake_unlinkat,
    fake_linkat,      fake_renameat2, fake_flock,         fake_isatty,         fake_copy_acl,
    fake_copy_xattrs, fake_realpath,  fake_terminal_rows, fake_list_directory,
};

}  // namespace

void fail_call(disk_call call, const std::string& path_suffix, int error, int skip, int times) {
    failures.push_back({call, path_suffix, error, skip, times});
}

// The same table is returned each time, so a pointer kept from an earlier call still works after a
// reset. Descriptors still open at the reset lose their names and are then recorded with an empty
// path.
const file_ops& install_fake_disk() {
    failures.clear();
    actions.clear();
    calls.clear();
    open_paths.clear();
    stdout_text.clear();
    stderr_text.clear();
    stdin_read_count = 0;
    write_limit = 0;
    stdin_terminal = false;
    return fake_file_ops;
}

void before_call(disk_call call, const std::string& path_suffix, std::function<void()> action) {
    actions.push_back({call, path_suffix, std::move(action)});
}

void limit_writes(std::size_t bytes) {
    write_limit = bytes;
}

void set_stdin_terminal(bool terminal) {
    stdin_terminal = terminal;
}

// A reference to the live text: it grows with later writes and is emptied by install_fake_disk, so
// copy it to keep it.
const std::string& captured_stdout() {
    return stdout_text;
}
const std::string& captured_stderr() {
    return stderr_text;
}
int stdin_reads() {
    return stdin_read_count;
}

// Counts attempts, failed ones included: two interrupted writes followed by three that succeed
// give 5.
int call_count(disk_call call, const std::string& path_suffix) {
    int count = 0;
    for (const recorded_call& recorded : calls) {
        if (recorded.call == call && ends_with(recorded.path, path_suffix)) {
            ++count;
        }
    }
    return count;
}

const std::vector<recorded_call>& recorded_calls() {
    return calls;
}

// Returns a copy, so the positions a test works out stay fixed. A step that was made to fail is
// listed like one that succeeded.
std::vector<recorded_call> durable_steps() {
    std::lock_guard<std::recursive_mutex> lock(fake_mutex);
    std::vector<recorded_call> steps;
    for (const recorded_call& recorded : calls) {
        if (recorded.call == disk_call::fsync || recorded.call == disk_call::link ||
            recorded.call == disk_call::rename || recorded.call == disk_call::rename_exchange) {
            steps.push_back(recorded);
        }
    }
    return steps;
}
