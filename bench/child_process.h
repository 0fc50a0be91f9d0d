// Starting a command in a child process with its standard streams redirected, for the
// benchmark programs that time commands.
#ifndef BRAXLE_BENCH_CHILD_PROCESS_H_
#define BRAXLE_BENCH_CHILD_PROCESS_H_

#include <sys/types.h>

#include <string>
#include <vector>

/// Where a child's standard stream goes: the file `path`, opened with `flags` (and, when it is
/// created, mode 0644).
struct stream_target {
    const char* path;
    int flags;
};

/// The argument vector execvp takes: a pointer to each of `arguments`, then a null pointer. It
/// stays valid as long as `arguments` is not changed.
std::vector<char*> argument_vector(const std::vector<std::string>& arguments);

/// Starts the program args[0] (looked up on PATH) with `args` (as argument_vector makes it), its
/// standard input, output and error opened from `in`, `out` and `err` in that order. The child
/// exits with 126 when a stream cannot be opened and with 127 when the program cannot be run.
/// Gives the child's process id, or -1 with errno set when there is no child.
pid_t start_child(const std::vector<char*>& args, const stream_target& in, const stream_target& out,
                  const stream_target& err);

#endif  // BRAXLE_BENCH_CHILD_PROCESS_H_
