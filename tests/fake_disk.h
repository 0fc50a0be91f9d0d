// A file-operations table for tests: it passes calls on to the real system and records them in
// order, except those a test told it to fail; it captures standard output and standard error,
// answers reads of standard input with end of input, and can take writes a few bytes at a time.
#ifndef BRAXLE_TESTS_FAKE_DISK_H_
#define BRAXLE_TESTS_FAKE_DISK_H_

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "replace/file_ops.h"

/// The calls a failure can be injected into.
enum class disk_call {
    stat,
    lstat,
    fstat,
    open,
    read,
    write,
    pread,
    pwrite,
    fsync,
    close,
    fchmod,
    fchown,
    unlink,
    link,
    rename_noreplace,
    rename,
    rename_exchange,
    flock,
    copy_acl,
    copy_xattrs,
    list_directory,
};

/// One call as the fake saw it: descriptor calls carry the path the descriptor was opened with
/// ("<stdout>", "<stderr>" for the standard streams), two-path calls both paths.
struct recorded_call {
    disk_call call;
    std::string path;
    std::string to;
};

/// Makes the calls of kind `call` on a path ending in `path_suffix` (for descriptor calls, the
/// path the descriptor was opened with; for two-path calls, the first) fail with `error`, after
/// letting the first `skip` such calls through; only `times` calls fail when it is not -1.
void fail_call(disk_call call, const std::string& path_suffix, int error, int skip = 0,
               int times = -1);

/// Starts the fake afresh (no failures planned, nothing recorded or captured) and gives its
/// table, to be passed to the code under test.
const file_ops& install_fake_disk();

/// Runs `action` just before the first call of kind `call` on a path ending in `path_suffix`
/// (as fail_call matches it), once.
void before_call(disk_call call, const std::string& path_suffix, std::function<void()> action);

/// Writes to files take at most `bytes` bytes a call (0: no limit).
void limit_writes(std::size_t bytes);

/// Standard input is a terminal (isatty gives 1) or not.
void set_stdin_terminal(bool terminal);

/// What the run wrote to standard output and standard error.
const std::string& captured_stdout();
const std::string& captured_stderr();

/// How many times standard input was read.
int stdin_reads();

/// How many calls of kind `call` were made on a path ending in `path_suffix`.
int call_count(disk_call call, const std::string& path_suffix);

/// Every call made since install_fake_disk, in order.
const std::vector<recorded_call>& recorded_calls();

/// The durable steps among the calls made since install_fake_disk, in order: every fsync, link
/// and rename.
std::vector<recorded_call> durable_steps();

#endif  // BRAXLE_TESTS_FAKE_DISK_H_
