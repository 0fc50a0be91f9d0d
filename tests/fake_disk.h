// A file-operations table for tests: it passes calls on to the real system, except those a test
// told it to fail, and it captures standard output and standard error and answers reads of
// standard input with end of input.
#ifndef BRAXLE_TESTS_FAKE_DISK_H_
#define BRAXLE_TESTS_FAKE_DISK_H_

#include <string>

/// The calls a failure can be injected into.
enum class disk_call {
    stat,
    lstat,
    fstat,
    open,
    read,
    write,
    fsync,
    close,
    fchmod,
    fchown,
    unlink,
    link,
    rename_noreplace,
    rename
};

/// Makes the calls of kind `call` on a path ending in `path_suffix` (for descriptor calls, the
/// path the descriptor was opened with; for two-path calls, the first) fail with `error`, after
/// letting the first `skip` such calls through; only `times` calls fail when it is not -1.
void fail_call(disk_call call, const std::string& path_suffix, int error, int skip = 0,
               int times = -1);

/// Points `disk` at the fake table, with no failures planned and nothing captured.
void install_fake_disk();

/// Points `disk` back at the real system.
void remove_fake_disk();

/// What the run wrote to standard output and standard error.
const std::string& captured_stdout();
const std::string& captured_stderr();

/// How many times standard input was read.
int stdin_reads();

/// How many calls of kind `call` were made on a path ending in `path_suffix`.
int call_count(disk_call call, const std::string& path_suffix);

#endif  // BRAXLE_TESTS_FAKE_DISK_H_
