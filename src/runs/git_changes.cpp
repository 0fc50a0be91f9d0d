#include "runs/git_changes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <set>

#include "runs/quote_name.h"

extern char** environ;

namespace {

// ---- Running git --------------------------------------------------------------------------

/// What one run of git gave.
struct git_output {
    bool ran = false;  ///< git could be started and waited for
    int error = 0;     ///< when not: the errno of what failed
    int status = -1;   ///< its exit status (-1 when killed by a signal)
    std::string out;   ///< its standard output
    std::string err;   ///< its standard error
};

// Reads both pipes to their ends, whichever has bytes first, so that git never blocks on a full
// pipe while this process waits on the other.
void drain(int out_fd, int err_fd, git_output* result) {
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
            if (fds[index].fd < 0 || fds[index].revents == 0) {
                continue;
            }
            ssize_t got = read(fds[index].fd, buffer, sizeof buffer);
            if (got > 0) {
                texts[index]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                fds[index].fd = -1;
                --open_count;
            }
        }
    }
}

// Runs git with `args` (after "git" and the options every call takes), standard input from
// /dev/null; no shell sees any argument.
git_output run_git(const std::vector<std::string>& args) {
    git_output result;
    std::vector<std::string> all = {"git", "--no-pager", "--literal-pathspecs", "-c",
                                    "core.quotePath=true"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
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
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    // git gets no signal blocked or caught here: an interrupt ends it as it ends this run.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) {
        sigaddset(&defaults, signal_number);
    }
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = -1;
    int spawned = posix_spawnp(&child, "git", &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (spawned == 0) {
        drain(out_pipe[0], err_pipe[0], &result);
    }
    close(out_pipe[0]);
    close(err_pipe[0]);
    if (spawned != 0) {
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
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    return result;
}

// The first line git wrote on standard error, for a message.
std::string first_line(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

std::string cannot_run(const git_output& output) {
    return std::string("can't run git: ") + std::strerror(output.error);
}

// ---- Reading a patch ----------------------------------------------------------------------

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Reads "N" or "N,M" at the start of `text` (M is 1 when left out); moves `text` past it.
bool read_span(std::string_view* text, std::uint64_t* start, std::uint64_t* count) {
    const char* end = text->data() + text->size();
    auto [stop, error] = std::from_chars(text->data(), end, *start);
    if (error != std::errc()) {
        return false;
    }
    *count = 1;
    if (stop != end && *stop == ',') {
        auto [after, count_error] = std::from_chars(stop + 1, end, *count);
        if (count_error != std::errc()) {
            return false;
        }
        stop = after;
    }
    text->remove_prefix(static_cast<std::size_t>(stop - text->data()));
    return true;
}

/// A hunk header: `old_count` lines went, `new_count` lines from `new_start` came.
struct hunk {
    std::uint64_t old_count = 0;
    std::uint64_t new_start = 0;
    std::uint64_t new_count = 0;
};

bool read_hunk_header(std::string_view line, hunk* found) {
    std::uint64_t old_start = 0;
    if (!starts_with(line, "@@ -")) {
        return false;
    }
    line.remove_prefix(4);
    if (!read_span(&line, &old_start, &found->old_count) || !starts_with(line, " +")) {
        return false;
    }
    line.remove_prefix(2);
    return read_span(&line, &found->new_start, &found->new_count) && starts_with(line, " @@");
}

// The lines a hunk touched in the new text: the lines that came, or, where lines only went, the
// line that now stands where they were.
line_range touched_lines(const hunk& found) {
    if (found.new_count > 0) {
        return {found.new_start, found.new_start + found.new_count - 1};
    }
    return {found.new_start + 1, found.new_start + 1};
}

// Whether a header line names a mode that is no regular file: a symbolic link or a submodule.
bool names_special_mode(std::string_view line) {
    return (starts_with(line, "new file mode ") || starts_with(line, "new mode ") ||
            starts_with(line, "index ")) &&
           (line.size() >= 6 &&
            (line.substr(line.size() - 6) == "120000" || line.substr(line.size() - 6) == "160000"));
}

/// One file's part of a patch, as it is read.
struct patch_entry {
    changed_file file;
    bool usable = true;  ///< a regular file that is still there
    bool named = false;
};

void finish_entry(patch_entry* entry, std::vector<changed_file>* files) {
    if (entry->usable && entry->named && !entry->file.ranges.empty()) {
        files->push_back(std::move(entry->file));
    }
    *entry = patch_entry();
}

// Takes a line of an entry's header (before its first hunk).
void take_header_line(std::string_view line, patch_entry* entry) {
    if (starts_with(line, "deleted file mode") || starts_with(line, "Binary files ") ||
        names_special_mode(line)) {
        entry->usable = false;
    } else if (starts_with(line, "+++ ")) {
        std::string_view name = line.substr(4);
        std::string unquoted;
        if (name == "/dev/null" || !unquoted_name(name, &unquoted) ||
            !starts_with(unquoted, "b/")) {
            entry->usable = false;
        } else {
            entry->file.name = unquoted.substr(2);
            entry->named = true;
        }
    }
}

}  // namespace

std::vector<changed_file> parse_patch(std::string_view patch) {
    std::vector<changed_file> files;
    patch_entry entry;
    std::uint64_t body_lines = 0;  // lines of the current hunk still to come
    while (!patch.empty()) {
        std::size_t newline = patch.find('\n');
        std::string_view line = patch.substr(0, newline);
        patch.remove_prefix(newline == std::string_view::npos ? patch.size() : newline + 1);
        hunk found;
        if (body_lines > 0 && (starts_with(line, "+") || starts_with(line, "-"))) {
            --body_lines;  // a line of the hunk, whatever it holds
        } else if (starts_with(line, "\\")) {
            // "\ No newline at end of file"
        } else if (starts_with(line, "diff --git ")) {
            finish_entry(&entry, &files);
            body_lines = 0;
        } else if (read_hunk_header(line, &found)) {
            body_lines = found.old_count + found.new_count;
            entry.file.ranges.push_back(touched_lines(found));
        } else if (entry.file.ranges.empty()) {
            take_header_line(line, &entry);
        }
    }
    finish_entry(&entry, &files);
    return files;
}

namespace {

// ---- Asking git ---------------------------------------------------------------------------

/// Where the current directory is in the repository.
struct repository_place {
    std::string up;      ///< from the current directory to the top: "../" for each level
    std::string prefix;  ///< from the top to the current directory, ending in '/', or empty
};

// The object id of the empty tree, which a repository without a first commit is measured from.
bool empty_tree(std::string* object) {
    git_output output = run_git({"hash-object", "-t", "tree", "--stdin"});
    if (!output.ran || output.status != 0 || output.out.empty()) {
        return false;
    }
    *object = output.out.substr(0, output.out.find('\n'));
    return true;
}

// Finds, in one run of git, where the current directory is in the repository and the commit
// the change is measured from (for a repository without a first commit and no revision named,
// the empty tree).
bool find_place_and_revision(const change_request& request, repository_place* place,
                             std::string* object, std::string* problem) {
    if (starts_with(request.revision, "-")) {
        *problem = "a revision cannot begin with '-': '" + request.revision + "'";
        return false;
    }
    git_output output = run_git({"rev-parse", "--show-cdup", "--show-prefix", "--verify", "--quiet",
                                 "--end-of-options", request.revision + "^{commit}"});
    if (!output.ran) {
        *problem = cannot_run(output);
        return false;
    }
    // Lines: the steps up (only "../"), the prefix (which may itself hold newlines), and with
    // status 0 the commit's id.
    std::string& out = output.out;
    const std::size_t first_end = out.find('\n');
    if ((output.status != 0 && output.status != 1) || first_end == std::string::npos ||
        out.back() != '\n') {
        *problem = "not inside a git repository";
        return false;
    }
    out.pop_back();
    if (output.status == 0) {
        const std::size_t last_start = out.rfind('\n');
        *object = out.substr(last_start + 1);
        out.resize(last_start);
    }
    place->up = out.substr(0, first_end);
    place->prefix = first_end < out.size() ? out.substr(first_end + 1) : std::string();
    if (output.status == 0 || (!request.revision_given && empty_tree(object))) {
        return true;
    }
    *problem = "unknown revision '" + request.revision + "'";
    return false;
}

void add_paths(const change_request& request, std::vector<std::string>* args) {
    args->push_back("--");
    args->insert(args->end(), request.paths.begin(), request.paths.end());
}

// The names (from the top) of files whose working text differs from the index.
bool find_unstaged(const change_request& request, std::set<std::string>* names,
                   std::string* problem) {
    std::vector<std::string> args = {"diff", "--name-only", "-z", "--no-relative",
                                     "--ignore-submodules=all"};
    add_paths(request, &args);
    git_output output = run_git(args);
    if (!output.ran || output.status != 0) {
        *problem = output.ran ? "git diff failed: " + first_line(output.err) : cannot_run(output);
        return false;
    }
    std::string_view rest = output.out;
    while (!rest.empty()) {
        std::size_t end = rest.find('\0');
        names->emplace(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    return true;
}

bool is_c_source(std::string_view name) {
    return name.size() > 2 &&
           (name.substr(name.size() - 2) == ".c" || name.substr(name.size() - 2) == ".h");
}

// `name`, from the top of the repository, seen from the current directory.
std::string from_here(const repository_place& place, const std::string& name) {
    if (!place.prefix.empty() && starts_with(name, place.prefix)) {
        return name.substr(place.prefix.size());
    }
    return place.up + name;
}

bool named_by_operand(const change_request& request, const std::string& name) {
    for (std::string_view operand : request.paths) {
        while (starts_with(operand, "./")) {
            operand.remove_prefix(2);
        }
        if (operand == name) {
            return true;
        }
    }
    return false;
}

}  // namespace

change_report find_changes(const change_request& request) {
    change_report report;
    repository_place place;
    std::string object;
    if (!find_place_and_revision(request, &place, &object, &report.problem)) {
        return report;
    }
    std::vector<std::string> args = {"diff",
                                     "--no-color",
                                     "--no-ext-diff",
                                     "--no-textconv",
                                     "--find-renames",
                                     "--unified=0",
                                     "--no-relative",
                                     "--ignore-submodules=all",
                                     "--src-prefix=a/",
                                     "--dst-prefix=b/"};
    if (request.staged) {
        args.push_back("--cached");
    }
    args.push_back(object);
    add_paths(request, &args);
    git_output output = run_git(args);
    if (!output.ran || output.status != 0) {
        report.problem =
            output.ran ? "git diff failed: " + first_line(output.err) : cannot_run(output);
        return report;
    }
    std::set<std::string> unstaged;
    if (request.staged && !find_unstaged(request, &unstaged, &report.problem)) {
        return report;
    }
    for (changed_file& file : parse_patch(output.out)) {
        const bool unstaged_edit = unstaged.count(file.name) > 0;
        file.name = from_here(place, file.name);
        if (!is_c_source(file.name) && !named_by_operand(request, file.name)) {
            continue;
        }
        if (unstaged_edit) {
            report.unstaged.push_back(file.name);
        } else {
            report.files.push_back(std::move(file));
        }
    }
    return report;
}
