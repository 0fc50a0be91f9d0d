#include "runs/changed/git_changes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string_view>

#include "runs/output/quote_name.h"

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

// Variables of the environment that change what `git diff` prints, whatever its arguments say:
// GIT_DIFF_OPTS widens every hunk's context over --unified=0, the others run other programs or
// read the names after "--" as patterns. Every other variable (GIT_DIR, GIT_WORK_TREE and
// GIT_CONFIG_* among them) reaches git as it is.
constexpr std::string_view ENVIRONMENT_LEFT_OUT[] = {
    "GIT_DIFF_OPTS",        "GIT_EXTERNAL_DIFF",   "GIT_DIFF_PATH_COUNTER",
    "GIT_DIFF_PATH_TOTAL",  "GIT_PAGER",           "GIT_GLOB_PATHSPECS",
    "GIT_NOGLOB_PATHSPECS", "GIT_ICASE_PATHSPECS", "GIT_LITERAL_PATHSPECS",
    "GIT_OPTIONAL_LOCKS",
};

// The environment git runs with: this process's without ENVIRONMENT_LEFT_OUT, and with
// GIT_OPTIONAL_LOCKS=0, so that asking git what changed never writes to its index.
std::vector<std::string> git_environment() {
    std::vector<std::string> kept;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable = *entry;
        const std::string_view name = variable.substr(0, variable.find('='));
        bool left_out = false;
        for (std::string_view unwanted : ENVIRONMENT_LEFT_OUT) {
            left_out = left_out || name == unwanted;
        }
        if (!left_out) {
            kept.emplace_back(variable);
        }
    }
    kept.emplace_back("GIT_OPTIONAL_LOCKS=0");
    return kept;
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
    std::vector<std::string> environment = git_environment();
    std::vector<char*> envp;
    for (std::string& variable : environment) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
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
    int spawned = posix_spawnp(&child, "git", &actions, &attributes, argv.data(), envp.data());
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

// What git said on standard error, as one line for a message: its first line without
// "fatal: " and, in parentheses, the advice of the lines after it (git's own words, so that the
// user learns what git would have them do, such as trusting a repository with safe.directory).
std::string git_words(const std::string& text) {
    std::string said;
    std::string advice;
    std::string_view rest = text;
    while (!rest.empty()) {
        std::string_view line = rest.substr(0, rest.find('\n'));
        rest.remove_prefix(std::min(rest.size(), line.size() + 1));
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            line.remove_prefix(1);
        }
        while (!line.empty() &&
               (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
            line.remove_suffix(1);
        }
        if (line.empty()) {
            continue;
        }
        if (said.empty()) {
            said = line.substr(0, 7) == "fatal: " ? line.substr(7) : line;
        } else {
            advice += (advice.empty() ? "" : " ") + std::string(line);
        }
    }
    if (said.empty()) {
        return "git said nothing";
    }
    return message_text(advice.empty() ? said : said + " (" + advice + ")");
}

std::string git_failed(const git_output& output, const char* what) {
    return std::string(what) + " failed: " + git_words(output.err);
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

/// Where the work tree is and where the current directory is, both absolute with every link
/// resolved.
struct repository_place {
    std::string top;   ///< the top of the work tree
    std::string here;  ///< the current directory, which may lie outside the work tree
};

// `path` with "." and empty components left out and each ".." taking away the component before
// it, as git reads the names it is given; `path` is absolute.
std::string normal_path(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
    }
    std::string normal;
    for (std::string_view part : parts) {
        normal += "/";
        normal += part;
    }
    return normal.empty() ? "/" : normal;
}

// Joins `name` to the directory `directory` as a path: "/" between them, never glued.
std::string joined(const std::string& directory, std::string_view name) {
    if (!name.empty() && name.front() == '/') {
        return std::string(name);
    }
    return directory.ends_with('/') ? directory + std::string(name)
                                    : directory + "/" + std::string(name);
}

// `path` (absolute) relative to the directory `base` (absolute) when it lies at or below it.
bool below(const std::string& base, const std::string& path, std::string* relative) {
    if (path == base) {
        relative->clear();
        return true;
    }
    const std::string prefix = base == "/" ? base : base + "/";
    if (path.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    *relative = path.substr(prefix.size());
    return true;
}

// The real path of `path`, or `path` itself when it has none (it does not exist).
std::string real_path(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return path;
    }
    std::string real = resolved;
    std::free(resolved);
    return real;
}

// The object id of the empty tree, which a repository without a first commit is measured from.
bool empty_tree(std::string* object) {
    git_output output = run_git({"hash-object", "-t", "tree", "--stdin"});
    if (!output.ran || output.status != 0 || output.out.empty()) {
        return false;
    }
    *object = output.out.substr(0, output.out.find('\n'));
    return true;
}

// Finds, in one run of git, the top of the work tree and the commit the change is measured
// from (for a repository without a first commit and no revision named, the empty tree). The
// work tree need not hold the current directory: GIT_DIR and GIT_WORK_TREE, or core.worktree,
// may put it anywhere.
bool find_place_and_revision(const change_request& request, repository_place* place,
                             std::string* object, std::string* problem) {
    if (request.revision.starts_with("-")) {
        *problem = "a revision cannot begin with '-': " + message_quote(request.revision);
        return false;
    }
    git_output output = run_git({"rev-parse", "--show-toplevel", "--verify", "--quiet",
                                 "--end-of-options", request.revision + "^{commit}"});
    if (!output.ran) {
        *problem = cannot_run(output);
        return false;
    }
    // Lines: the top of the work tree (which may itself hold newlines) and, with status 0, the
    // commit's id.
    std::string& out = output.out;
    if ((output.status != 0 && output.status != 1) || out.empty() || out.back() != '\n') {
        // git refused (a bare repository, one owned by another user...) or found none.
        const bool no_repository = output.err.find("not a git repository") != std::string::npos;
        *problem = no_repository || output.err.empty() ? std::string("not inside a git repository")
                                                       : "git: " + git_words(output.err);
        return false;
    }
    out.pop_back();
    if (output.status == 0) {
        const std::size_t last_start = out.rfind('\n');
        if (last_start == std::string::npos) {
            *problem = "not inside a git repository";
            return false;
        }
        *object = out.substr(last_start + 1);
        out.resize(last_start);
    }
    place->top = real_path(out);
    place->here = real_path(".");
    if (place->top.empty() || place->top.front() != '/' || place->here.front() != '/') {
        *problem = "not inside a git repository";
        return false;
    }
    if (output.status == 0 || (!request.revision_given && empty_tree(object))) {
        return true;
    }
    *problem = "unknown revision " + message_quote(request.revision);
    return false;
}

// The operands as git is to read them: as they are when the current directory is in the work
// tree (git takes them from there), else made absolute, since git would read a relative name
// from the top of the work tree and so name another file than the user did.
std::vector<std::string> pathspecs(const change_request& request, const repository_place& place) {
    std::string inside;
    const bool here_inside = below(place.top, place.here, &inside);
    std::vector<std::string> specs;
    for (const std::string& operand : request.paths) {
        specs.push_back(here_inside ? operand : joined(place.here, operand));
    }
    return specs;
}

void add_paths(const std::vector<std::string>& specs, std::vector<std::string>* args) {
    args->push_back("--");
    args->insert(args->end(), specs.begin(), specs.end());
}

// The names (from the top) of files whose working text differs from the index.
bool find_unstaged(const std::vector<std::string>& specs, std::set<std::string>* names,
                   std::string* problem) {
    std::vector<std::string> args = {"diff",
                                     "--name-only",
                                     "-z",
                                     "--no-relative",
                                     "--no-ext-diff",
                                     "--no-textconv",
                                     "--ignore-submodules=all"};
    add_paths(specs, &args);
    git_output output = run_git(args);
    if (!output.ran || output.status != 0) {
        *problem = output.ran ? git_failed(output, "git diff") : cannot_run(output);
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
    return name.size() > 2 && (name.ends_with(".c") || name.ends_with(".h"));
}

// `name`, from the top of the work tree, as the user names it from the current directory:
// relative to it when it lies in the work tree, else the absolute path.
std::string from_here(const repository_place& place, const std::string& name) {
    std::string prefix;
    if (!below(place.top, place.here, &prefix)) {
        return joined(place.top, name);
    }
    if (prefix.empty()) {
        return name;
    }
    std::string inside;
    if (below(prefix, name, &inside) && !inside.empty()) {
        return inside;
    }
    std::string up;
    for (std::size_t levels = std::count(prefix.begin(), prefix.end(), '/') + 1; levels > 0;
         --levels) {
        up += "../";
    }
    return up + name;
}

// The operand `operand` as a name from the top of the work tree, read as git reads it: after
// the current directory, with "." and ".." taken away and doubled slashes made one; a name
// reached through links is tried with them resolved too.
bool name_from_top(const repository_place& place, const std::string& operand, std::string* name) {
    const std::string path = normal_path(joined(place.here, operand));
    return (below(place.top, path, name) || below(place.top, real_path(path), name)) &&
           !name->empty();
}

bool named_by_operand(const change_request& request, const repository_place& place,
                      const std::string& name) {
    for (const std::string& operand : request.paths) {
        std::string operand_name;
        if (name_from_top(place, operand, &operand_name) && operand_name == name) {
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
    // Exactly what is parsed below, whatever the user's or the repository's settings say: no
    // context lines and none between hunks (so that a hunk holds only touched lines), no other
    // program's diff or text conversion, no colour, names with the usual prefixes from the
    // top, files in git's own order.
    std::vector<std::string> args = {"diff",
                                     "--no-color",
                                     "--no-ext-diff",
                                     "--no-textconv",
                                     "--find-renames",
                                     "--unified=0",
                                     "--inter-hunk-context=0",
                                     "--no-relative",
                                     "--ignore-submodules=all",
                                     "--src-prefix=a/",
                                     "--dst-prefix=b/",
                                     "-O/dev/null"};
    if (request.staged) {
        args.push_back("--cached");
    }
    args.push_back(object);
    const std::vector<std::string> specs = pathspecs(request, place);
    add_paths(specs, &args);
    git_output output = run_git(args);
    if (!output.ran || output.status != 0) {
        report.problem = output.ran ? git_failed(output, "git diff") : cannot_run(output);
        return report;
    }
    std::set<std::string> unstaged;
    if (request.staged && !find_unstaged(specs, &unstaged, &report.problem)) {
        return report;
    }
    for (changed_file& file : parse_patch(output.out)) {
        if (!is_c_source(file.name) && !named_by_operand(request, place, file.name)) {
            continue;
        }
        const bool unstaged_edit = unstaged.count(file.name) > 0;
        file.name = from_here(place, file.name);
        if (unstaged_edit) {
            report.unstaged.push_back(file.name);
        } else {
            report.files.push_back(std::move(file));
        }
    }
    return report;
}
