// Runs one command and says how long it took and what it used, for the tree benchmark.
//
// Usage: timed [-f] [-l LIST] [-o OUTPUT] [-e ERRORS] COMMAND [ARG]...
//
// The command runs with standard input on /dev/null, standard output on OUTPUT and standard
// error on ERRORS (both /dev/null by default). With -l, the NUL-separated names in the file
// LIST are added to its arguments, so that a program gets thousands of files in one process.
// When it has ended, one line goes to standard output:
//
//     SECONDS PEAK_KIB STATUS PEAK_FDS CPU_SECONDS
//
// the wall-clock time, the peak resident memory (ru_maxrss of the command and of whatever it
// waited for), the exit status (128 + the signal number when it was killed) and, with -f, the
// largest number of open descriptors seen in /proc/PID/fd, sampled every millisecond (-1
// without -f), and the processor time in user and system mode of the command and of whatever
// it waited for. timed itself exits with 0 whatever the command's status, so that the caller
// decides which statuses it takes; 2 on a usage error, 1 when it cannot read LIST or fork.

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "timed: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: timed [-f] [-l LIST] [-o OUTPUT] [-e ERRORS] COMMAND [ARG]...\n");
    std::exit(2);
}

// The NUL-separated names in the file `list`.
std::vector<std::string> read_names(const std::string& list) {
    std::ifstream in(list, std::ios::binary);
    if (!in) {
        fail("read " + list);
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\0', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (end > start) {
            names.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return names;
}

// How many descriptors the process `child` has open now; 0 once it is gone.
int open_descriptors(pid_t child) {
    std::string path = "/proc/" + std::to_string(child) + "/fd";
    DIR* directory = opendir(path.c_str());
    if (directory == nullptr) {
        return 0;
    }
    int count = 0;
    while (const dirent* entry = readdir(directory)) {
        if (entry->d_name[0] != '.') {
            ++count;
        }
    }
    closedir(directory);
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    bool sample_descriptors = false;
    std::string list;
    const char* output = "/dev/null";
    const char* errors = "/dev/null";
    int first = 1;
    for (; first < argc && argv[first][0] == '-'; ++first) {
        std::string option = argv[first];
        if (option == "--") {
            ++first;
            break;
        }
        if (option == "-f") {
            sample_descriptors = true;
        } else if ((option == "-l" || option == "-o" || option == "-e") && first + 1 < argc) {
            const char* value = argv[++first];
            if (option == "-l") {
                list = value;
            } else if (option == "-o") {
                output = value;
            } else {
                errors = value;
            }
        } else {
            usage();
        }
    }
    if (first >= argc) {
        usage();
    }

    std::vector<std::string> arguments(argv + first, argv + argc);
    if (!list.empty()) {
        std::vector<std::string> names = read_names(list);
        arguments.insert(arguments.end(), names.begin(), names.end());
    }
    std::vector<char*> args = argument_vector(arguments);

    auto started = std::chrono::steady_clock::now();
    pid_t child = start_child(args, {"/dev/null", O_RDONLY}, {output, O_WRONLY | O_CREAT | O_TRUNC},
                              {errors, O_WRONLY | O_CREAT | O_TRUNC});
    if (child < 0) {
        fail("fork");
    }
    int status = 0;
    struct rusage usage {};
    int peak_descriptors = -1;
    if (sample_descriptors) {
        peak_descriptors = 0;
        for (;;) {
            pid_t ended = wait4(child, &status, WNOHANG, &usage);
            if (ended == child) {
                break;
            }
            if (ended < 0 && errno != EINTR) {
                fail("wait4");
            }
            peak_descriptors = std::max(peak_descriptors, open_descriptors(child));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    } else {
        while (wait4(child, &status, 0, &usage) != child) {
            if (errno != EINTR) {
                fail("wait4");
            }
        }
    }
    auto ended = std::chrono::steady_clock::now();
    int exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    std::printf("%.4f %ld %d %d %.4f\n", std::chrono::duration<double>(ended - started).count(),
                usage.ru_maxrss, exit_status, peak_descriptors,
                seconds(usage.ru_utime) + seconds(usage.ru_stime));
    return 0;
}
