#include "tool_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_support.h"

// In the child: gives up root for the unprivileged user, so that permission bits apply.
static bool become_nobody() {
    if (geteuid() != 0) {
        return true;  // already unprivileged
    }
    return setgroups(0, nullptr) == 0 && setgid(NOBODY_GID) == 0 && setuid(NOBODY_UID) == 0;
}

pid_t start_tool(const std::string& cwd, const std::vector<std::string>& args, const launch& setup,
                 const std::string& out_path, const std::string& err_path) {
    int pipe_fds[2] = {-1, -1};
    if (setup.streams == launch::out_to_closed_pipe && pipe(pipe_fds) != 0) {
        ADD_FAILURE() << "pipe";
    }
    pid_t child = fork();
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
        dup2(err, 2);
        // Closed streams must not let the files of the run take their descriptors.
        if (setup.streams == launch::in_and_out_closed) {
            close(0);
            close(1);
        }
        struct rlimit limit = {setup.file_size_limit, setup.file_size_limit};
        setrlimit(RLIMIT_FSIZE, &limit);
        if ((setup.as_nobody && !become_nobody()) || chdir(cwd.c_str()) != 0) {
            _exit(127);
        }
        std::vector<char*> argv{const_cast<char*>(BRAXLE_BINARY)};
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        closefrom(3);
        execv(BRAXLE_BINARY, argv.data());
        _exit(127);
    }
    if (pipe_fds[0] >= 0) {
        close(pipe_fds[0]);  // no reader: every write to the pipe fails
        close(pipe_fds[1]);
    }
    return child;
}

run_result run_tool(const std::string& cwd, const std::vector<std::string>& args,
                    const launch& setup) {
    std::string capture_dir = make_scratch_dir();
    pid_t child = start_tool(cwd, args, setup, capture_dir + "/out", capture_dir + "/err");
    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    run_result result{WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1,
                      read_file(capture_dir + "/out"), read_file(capture_dir + "/err")};
    remove_tree(capture_dir);
    return result;
}
