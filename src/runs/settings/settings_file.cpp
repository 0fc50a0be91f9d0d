#include "runs/settings/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

namespace {

settings_problem whole_file_problem(settings_fault what, int error = 0) {
    settings_problem problem;
    problem.what = what;
    problem.error = error;
    return problem;
}

// The problem of the entry at `path` before it is read, if it has one: only a regular file is
// read, and a symbolic link is not followed wherever it leads.
settings_problem kind_problem(const struct stat& info) {
    if (S_ISLNK(info.st_mode)) {
        return whole_file_problem(settings_fault::symbolic_link);
    }
    if (!S_ISREG(info.st_mode)) {
        return whole_file_problem(settings_fault::not_regular);
    }
    if (static_cast<std::uint64_t>(info.st_size) > SETTINGS_MAX_BYTES) {
        return whole_file_problem(settings_fault::too_large);
    }
    return {};
}

// Reads the open file `fd` into `text`, at most SETTINGS_MAX_BYTES and one byte more.
settings_problem read_text(const file_ops& ops, int fd, std::string* text) {
    char block[16 * 1024];
    for (;;) {
        ssize_t got = ops.read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return whole_file_problem(settings_fault::unreadable, errno);
        }
        if (got == 0) {
            return {};
        }
        text->append(block, static_cast<std::size_t>(got));
        if (text->size() > SETTINGS_MAX_BYTES) {
            return whole_file_problem(settings_fault::too_large);  // it grew since it was seen
        }
    }
}

}  // namespace

bool read_settings_file(const file_ops& ops, const std::string& path, settings_values* values,
                        settings_problem* problem) {
    struct stat info;
    if (ops.lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return false;
        }
        *problem = whole_file_problem(settings_fault::unreadable, errno);
        return true;
    }
    if ((*problem = kind_problem(info))) {
        return true;
    }
    // O_NOFOLLOW: a link put in its place since is not followed; O_NONBLOCK: nor does a FIFO
    // put there hold the run.
    int fd = ops.open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0) {
        *problem = errno == ELOOP ? whole_file_problem(settings_fault::symbolic_link)
                                  : whole_file_problem(settings_fault::unreadable, errno);
        return true;
    }
    std::string text;
    if (ops.fstat(fd, &info) != 0) {
        *problem = whole_file_problem(settings_fault::unreadable, errno);
    } else if (!(*problem = kind_problem(info))) {
        *problem = read_text(ops, fd, &text);
    }
    ops.close(fd);
    if (!*problem) {
        *problem = parse_settings(text, values);
    }
    return true;
}
