#include "runs/settings/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <string_view>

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

// `path` without "." components, doubled and last slashes, for comparing directories.
std::string tidy_directory(std::string_view path) {
    std::string tidy;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
        if (!part.empty() && part != ".") {
            tidy += "/";
            tidy += part;
        }
    }
    return tidy.empty() ? "/" : tidy;
}

}  // namespace

settings_trust trust_of(const file_ops& ops, uid_t user, const char* trusted) {
    settings_trust trust;
    trust.user = user;
    std::string_view rest = trusted != nullptr ? trusted : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string entry(rest.substr(0, colon));
        rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon + 1);
        if (entry == "*") {
            trust.everyone = true;
        } else if (!entry.empty() && entry.front() == '/') {
            // A relative entry would mean something else in every directory a run starts in:
            // only absolute ones count. Links are resolved where the directory exists, as the
            // settings files' directories are.
            std::string resolved;
            trust.places.push_back(
                ops.realpath(entry.c_str(), &resolved) == 0 ? resolved : tidy_directory(entry));
        }
    }
    return trust;
}

bool trusted_owner(const settings_trust& trust, uid_t owner, const std::string& directory) {
    if (owner == trust.user || owner == 0 || trust.everyone) {
        return true;
    }
    for (const std::string& place : trust.places) {
        const bool at_or_below =
            directory == place ||
            (directory.compare(0, place.size(), place) == 0 &&
             (place == "/" || (directory.size() > place.size() && directory[place.size()] == '/')));
        if (at_or_below) {
            return true;
        }
    }
    return false;
}

settings_found read_settings_file(const file_ops& ops, const std::string& directory,
                                  const std::string& path, const settings_trust& trust,
                                  settings_values* values, settings_problem* problem,
                                  uid_t* owner) {
    struct stat info;
    if (ops.lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return settings_found::none;
        }
        *problem = whole_file_problem(settings_fault::unreadable, errno);
        return settings_found::read;
    }
    // Whatever it is (a link, a FIFO, a file too large), an entry another user put there changes
    // nothing: neither the settings nor the status.
    *owner = info.st_uid;
    if (!trusted_owner(trust, info.st_uid, directory)) {
        return settings_found::foreign;
    }
    if ((*problem = kind_problem(info))) {
        return settings_found::read;
    }
    // O_NOFOLLOW: a link put in its place since is not followed; O_NONBLOCK: nor does a FIFO
    // put there hold the run.
    int fd = ops.open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0) {
        *problem = errno == ELOOP ? whole_file_problem(settings_fault::symbolic_link)
                                  : whole_file_problem(settings_fault::unreadable, errno);
        return settings_found::read;
    }
    std::string text;
    if (ops.fstat(fd, &info) != 0) {
        *problem = whole_file_problem(settings_fault::unreadable, errno);
    } else if (!trusted_owner(trust, info.st_uid, directory)) {
        *owner = info.st_uid;  // swapped for another user's file since it was looked at
        ops.close(fd);
        return settings_found::foreign;
    } else if (!(*problem = kind_problem(info))) {
        *problem = read_text(ops, fd, &text);
    }
    ops.close(fd);
    if (!*problem) {
        *problem = parse_settings(text, values);
    }
    return settings_found::read;
}
