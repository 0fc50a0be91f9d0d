// Runs the built braxle binary as a child process, with its standard streams, limits and user
// set up the way a test needs.
#ifndef BRAXLE_TESTS_TOOL_RUNNER_H_
#define BRAXLE_TESTS_TOOL_RUNNER_H_

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

/// How a run of the tool is set up.
struct launch {
    enum stream_setup {
        captured,
        in_and_out_closed,
        in_closed,   ///< standard input closed, standard output captured
        out_closed,  ///< standard output closed, standard input as `stdin_fd` says
        out_to_closed_pipe,
        out_to_given_fd,
        err_closed,  ///< standard error closed (`2>&-`), standard input and output as captured
    } streams = captured;
    rlim_t file_size_limit = RLIM_INFINITY;
    int stdin_fd = -1;   ///< standard input; -1 for /dev/null
    int stdout_fd = -1;  ///< standard output with out_to_given_fd
    int stderr_fd = -1;  ///< standard error when not -1 (else captured)
    /// A descriptor on /dev/null left open at this number, as one inherited from the parent
    /// (above the descriptor limit, say); -1 for none.
    int inherited_fd = -1;
    /// Run as the unprivileged user "nobody" when started by root, from a copy of the tool under
    /// /tmp that nobody can reach; `cwd` must be reachable by nobody too. Started by any other
    /// user, the run is made as that user.
    bool as_nobody = false;
    /// Limits set (soft and hard alike) after the user is changed, just before the tool starts;
    /// unset, as inherited. RLIMIT_NPROC does not bind root: give it with `as_nobody`.
    std::optional<rlim_t> descriptor_limit;     ///< RLIMIT_NOFILE
    std::optional<rlim_t> address_space_limit;  ///< RLIMIT_AS
    std::optional<rlim_t> stack_limit;          ///< RLIMIT_STACK, also a new thread's stack size
    std::optional<rlim_t> process_limit;        ///< RLIMIT_NPROC, threads of the user included
    /// The dynamic loader reports on standard error what it loads and when it hands control to
    /// the tool (LD_DEBUG=files).
    bool loader_trace = false;
    /// Variables set in the tool's environment (NAME, VALUE), over what it inherits.
    std::vector<std::pair<std::string, std::string>> environment;
};

/// The exit status of a run (-1 when it did not exit), what it wrote and its peak resident
/// memory.
struct run_result {
    int status;
    std::string out;
    std::string err;
    long peak_kib = 0;  ///< ru_maxrss of the run, in KiB
    int signal = 0;     ///< the signal that ended it, when it did not exit
};

/// Whether the tool is built with a sanitizer, which maps far more address space than a run
/// uses: RLIMIT_AS cannot bound such a build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SANITIZED_BUILD = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool SANITIZED_BUILD = true;
#else
constexpr bool SANITIZED_BUILD = false;
#endif
#else
constexpr bool SANITIZED_BUILD = false;
#endif

/// The user and group id runs with `as_nobody` get.
constexpr uid_t NOBODY_UID = 65534;
constexpr gid_t NOBODY_GID = 65534;

/// Starts the built tool with `args` in directory `cwd`, standard output and standard error
/// into the files `out_path` and `err_path`; gives the child's process id. A child that cannot
/// become nobody, enter `cwd` or start the tool writes why into `err_path` and exits with 127.
pid_t start_tool(const std::string& cwd, const std::vector<std::string>& args, const launch& setup,
                 const std::string& out_path, const std::string& err_path);

/// The longest a test lets one run of the tool take before it kills it and fails: a fault in the
/// tool must fail a test, not hang it.
constexpr std::chrono::seconds RUN_TIME_LIMIT{120};

/// Waits for `child` to end, at most `limit`; past that, kills it. Gives false when it had to.
/// `usage`, when given, gets what the child used (its peak memory among it).
bool wait_within(pid_t child, int* wait_status, std::chrono::seconds limit,
                 struct rusage* usage = nullptr);

/// Runs the built tool to its end (at most RUN_TIME_LIMIT) and gives its exit status and what it
/// wrote.
run_result run_tool(const std::string& cwd, const std::vector<std::string>& args,
                    const launch& setup = launch());

#endif  // BRAXLE_TESTS_TOOL_RUNNER_H_
