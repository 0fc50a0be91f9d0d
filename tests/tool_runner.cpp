#include "tool_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "test_support.h"

// In the child: gives up root for the unprivileged user, so that permission bits apply.
static bool become_nobody() {
    if (geteuid() != 0) {
        return true;  // already unprivileged
    }
    return setgroups(0, nullptr) == 0 && setgid(NOBODY_GID) == 0 && setuid(NOBODY_UID) == 0;
}

// In the child: writes "<what> <name>: <reason>" on its standard error, which is the run's
// captured error text, and ends with status 127, so that a run that never got as far as the
// tool says why instead of failing a test with an empty message.
[[noreturn]] static void child_failed(const char* what, const char* name) {
    const char* reason = std::strerror(errno);
    for (const char* part : {"tool runner: ", what, " ", name, ": ", reason, "\n"}) {
        if (write(2, part, std::strlen(part)) < 0) {
            break;
        }
    }
    _exit(127);
}

// In the child: sets the limit `resource` to `value`, soft and hard, when it is given.
static void set_limit(int resource, const std::optional<rlim_t>& value, const char* name) {
    if (value) {
        struct rlimit limit = {*value, *value};
        if (setrlimit(resource, &limit) != 0) {
            child_failed("cannot set the limit", name);
        }
    }
}

// The built tool may lie under a directory that "nobody" cannot enter (a checkout under /root is
// mode 0700), so runs as nobody start a copy of it in a directory of its own under /tmp: both
// mode 0755. The copy is made on the first such run and removed when the test program ends.
class tool_copy_for_nobody {
  public:
    ~tool_copy_for_nobody() {
        if (!dir_.empty()) {
            remove_tree(dir_);
        }
    }

    // The copy's path; the built tool itself when no copy could be made (the test fails then).
    const std::string& path() {
        if (path_.empty()) {
            path_ = make();
        }
        return path_;
    }

  private:
    std::string make() {
        char pattern[] = "/tmp/braxle-nobody-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            ADD_FAILURE() << "mkdtemp " << pattern << ": " << std::strerror(errno);
            return BRAXLE_BINARY;
        }
        dir_ = pattern;
        std::string copy = dir_ + "/braxle";
        std::error_code error;
        std::filesystem::copy_file(BRAXLE_BINARY, copy, error);
        if (error) {
            ADD_FAILURE() << "cannot copy " << BRAXLE_BINARY << " to " << copy << ": "
                          << error.message();
            return BRAXLE_BINARY;
        }
        if (chmod(dir_.c_str(), 0755) != 0 || chmod(copy.c_str(), 0755) != 0) {
            ADD_FAILURE() << "chmod 0755 " << dir_ << " or " << copy << ": "
                          << std::strerror(errno);
        }
        return copy;
    }

    std::string dir_;
    std::string path_;
};

pid_t start_tool(const std::string& cwd, const std::vector<std::string>& args, const launch& setup,
                 const std::string& out_path, const std::string& err_path) {
    static tool_copy_for_nobody nobody_copy;
    const std::string binary =
        setup.as_nobody && geteuid() == 0 ? nobody_copy.path() : std::string(BRAXLE_BINARY);
    int pipe_fds[2] = {-1, -1};
    if (setup.streams == launch::out_to_closed_pipe && pipe(pipe_fds) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
    }
    pid_t child = fork();
    if (child < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
    }
    if (child == 0) {
        int in = setup.stdin_fd >= 0 ? setup.stdin_fd : open("/dev/null", O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        switch (setup.streams) {
            case launch::out_to_closed_pipe:
                dup2(pipe_fds[1], 1);
                break;
            case launch::out_to_given_fd:
                dup2(setup.stdout_fd, 1);
                break;
            default:
                dup2(out, 1);
                break;
        }
        dup2(setup.stderr_fd >= 0 ? setup.stderr_fd : err, 2);
        // The tool starts as a shell would start it in the foreground, whatever this test
        // program was started with: the interrupt signals at their default.
        for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
            signal(signal_number, SIG_DFL);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // Closed streams must not let the files of the run take their descriptors.
        if (setup.streams == launch::in_and_out_closed || setup.streams == launch::in_closed) {
            close(0);
        }
        if (setup.streams == launch::in_and_out_closed || setup.streams == launch::out_closed) {
            close(1);
        }
        if (setup.streams == launch::err_closed) {
            close(2);
        }
        struct rlimit limit = {setup.file_size_limit, setup.file_size_limit};
        setrlimit(RLIMIT_FSIZE, &limit);
        if (setup.as_nobody && !become_nobody()) {
            child_failed("cannot become the user", "nobody");
        }
        // After the user is changed: a process limit already exceeded when it changes would
        // make the exec fail.
        // Before the limit, which may be below its number.
        if (setup.inherited_fd > 2) {
            int null_fd = open("/dev/null", O_RDONLY);
            if (null_fd < 0 || dup2(null_fd, setup.inherited_fd) < 0) {
                child_failed("cannot open at the inherited descriptor", "/dev/null");
            }
            close(null_fd);
        }
        set_limit(RLIMIT_NOFILE, setup.descriptor_limit, "RLIMIT_NOFILE");
        set_limit(RLIMIT_AS, setup.address_space_limit, "RLIMIT_AS");
        set_limit(RLIMIT_STACK, setup.stack_limit, "RLIMIT_STACK");
        set_limit(RLIMIT_NPROC, setup.process_limit, "RLIMIT_NPROC");
#if defined(__SANITIZE_ADDRESS__)
        // LeakSanitizer checks at exit from a thread of its own, which a run under a process
        // limit may not start: such a run is made without that check.
        if (setup.process_limit) {
            const char* options = std::getenv("ASAN_OPTIONS");
            std::string without_leaks =
                std::string(options != nullptr ? options : "") + ":detect_leaks=0";
            setenv("ASAN_OPTIONS", without_leaks.c_str(), 1);
        }
#endif
        if (setup.loader_trace) {
            setenv("LD_DEBUG", "files", 1);
        }
        for (const auto& [name, value] : setup.environment) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        if (chdir(cwd.c_str()) != 0) {
            child_failed("cannot enter the directory", cwd.c_str());
        }
        std::vector<char*> argv{const_cast<char*>(binary.c_str())};
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        if (setup.inherited_fd > 2) {
            close_range(3, static_cast<unsigned>(setup.inherited_fd) - 1, 0);
            closefrom(setup.inherited_fd + 1);
        } else {
            closefrom(3);
        }
        execv(binary.c_str(), argv.data());
        child_failed("exec failed for", binary.c_str());
    }
    if (pipe_fds[0] >= 0) {
        close(pipe_fds[0]);  // no reader: every write to the pipe fails
        close(pipe_fds[1]);
    }
    return child;
}

bool wait_within(pid_t child, int* wait_status, std::chrono::seconds limit, struct rusage* usage) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    struct rusage ignored;
    struct rusage* used = usage != nullptr ? usage : &ignored;
    for (;;) {
        pid_t done = wait4(child, wait_status, WNOHANG, used);
        if (done == child || (done < 0 && errno != EINTR)) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(child, SIGKILL);
            wait4(child, wait_status, 0, used);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

run_result run_tool(const std::string& cwd, const std::vector<std::string>& args,
                    const launch& setup) {
    std::string capture_dir = make_scratch_dir();
    pid_t child = start_tool(cwd, args, setup, capture_dir + "/out", capture_dir + "/err");
    int wait_status = 0;
    struct rusage usage = {};
    bool timed_out = !wait_within(child, &wait_status, RUN_TIME_LIMIT, &usage);
    run_result result{WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1,
                      read_file(capture_dir + "/out"), read_file(capture_dir + "/err"),
                      usage.ru_maxrss, WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0};
    if (timed_out) {
        ADD_FAILURE() << "the tool ran for more than " << RUN_TIME_LIMIT.count()
                      << " s and was killed";
    }
    remove_tree(capture_dir);
    return result;
}
