/*
 * Runs another program to its end and collects what it prints on both output streams. run_program
 * makes two pipes, spawn gives their write ends to the child, and drain reads until both pipes
 * end; the child is waited for after that, since waiting first could hang on a child blocked by a
 * full pipe. Callers reach this through the function table at the end.
 */
#include "runs/changed/program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace {

// Reads both pipes to their ends, whichever has bytes first, so that the program never blocks
// on a full pipe while this process waits on the other.
void drain(int out_fd, int err_fd, program_result* result) {
    struct pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* texts[2] = {&result->out, &result->err};
    int open_count = 2;
    char buffer[65536];
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (int index = 0; index < 2; ++index) {
            // Any event counts, not just POLLIN: a closed write end may show up as POLLHUP alone,
            // and the read below then returns 0 and ends that pipe.
            if (fds[index].fd < 0 || fds[index].revents == 0) {
                continue;
            }
            ssize_t got = read(fds[index].fd, buffer, sizeof buffer);
            if (got > 0) {
                texts[index]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                // poll skips negative descriptors, so an ended pipe no longer wakes the loop. The
                // descriptor itself stays open here; run_program closes it.
                fds[index].fd = -1;
                --open_count;
            }
        }
    }
}

// The strings of `texts` as the zero-ended vector of pointers that exec takes.
std::vector<char*> pointers_to(std::vector<std::string>* texts) {
    // The pointers reach into the strings of `texts`, so that vector must stay alive and unchanged
    // while they are in use.
    std::vector<char*> pointers;
    for (std::string& text : *texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Starts `argv` with its standard output and error on the write ends of the pipes; gives 0 or
// the error of posix_spawnp. The program gets no signal blocked or caught here: an interrupt
// ends it as it ends this run.
int spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
          int out_fd, int err_fd, pid_t* child) {
    // Copies, because exec takes pointers to writable characters and `argv` is const; they live
    // until posix_spawnp has returned.
    std::vector<std::string> arguments = argv;
    std::vector<std::string> variables = environment;
    std::vector<char*> argument_pointers = pointers_to(&arguments);
    std::vector<char*> variable_pointers = pointers_to(&variables);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The duplicates made by dup2 stay open across exec, while the pipe's own descriptors, opened
    // with O_CLOEXEC, close there.
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // A signal ignored in this process would stay ignored after exec unless it is put back to its
    // default.
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) {
        sigaddset(&defaults, signal_number);
    }
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const int spawned = posix_spawnp(child, argument_pointers[0], &actions, &attributes,
                                     argument_pointers.data(), variable_pointers.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return spawned;
}

program_result run_program(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment) {
    program_result result;
    int out_pipe[2], err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0) {
        result.error = errno;
        return result;
    }
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        result.error = errno;
        close(out_pipe[0]);
        close(out_pipe[1]);
        return result;
    }
    pid_t child = -1;
    const int spawned = spawn(argv, environment, out_pipe[1], err_pipe[1], &child);
    // Must come before drain: while this process holds a write end, the pipes never report their
    // end and drain would wait forever.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (spawned == 0) {
        drain(out_pipe[0], err_pipe[0], &result);
    }
    close(out_pipe[0]);
    close(err_pipe[0]);
    if (spawned != 0) {
        // posix_spawnp returns its error number, so errno is not consulted.
        result.error = spawned;
        return result;
    }
    int wait_status = 0;
    while (waitpid(child, &wait_status, 0) < 0) {
        if (errno != EINTR) {
            result.error = errno;
            return result;
        }
    }
    result.ran = true;
    // An exit with 128 gives 128 and a death by SIGINT gives -1; `ran` is true in both cases.
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    return result;
}

std::vector<std::string> process_environment() {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        variables.emplace_back(*entry);
    }
    return variables;
}

}  // namespace

const program_ops real_program_ops = {run_program, process_environment};
