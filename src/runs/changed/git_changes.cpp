#include "runs/changed/git_changes.h"

#include <set>
#include <string_view>

#include "runs/changed/repository_place.h"
#include "runs/output/quote_name.h"

namespace {

// ---- Running git --------------------------------------------------------------------------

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
std::vector<std::string> git_environment(const program_ops& programs) {
    std::vector<std::string> kept;
    for (std::string& entry : programs.environment()) {
        const std::string_view variable = entry;
        const std::string_view name = variable.substr(0, variable.find('='));
        bool left_out = false;
        for (std::string_view unwanted : ENVIRONMENT_LEFT_OUT) {
            left_out = left_out || name == unwanted;
        }
        if (!left_out) {
            kept.push_back(std::move(entry));
        }
    }
    kept.emplace_back("GIT_OPTIONAL_LOCKS=0");
    return kept;
}

/// What one question to git needs: the programs, the file calls, and the environment git gets.
struct git_session {
    const program_ops* programs;
    const file_ops* ops;
    std::vector<std::string> environment;
};

// Runs git with `args` after the options every call takes: no pager, names never patterns,
// names quoted.
program_result run_git(const git_session& git, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"git", "--no-pager", "--literal-pathspecs", "-c",
                                     "core.quotePath=true"};
    argv.insert(argv.end(), args.begin(), args.end());
    return git.programs->run(argv, git.environment);
}

change_problem problem_of(change_problem::kind what, std::string detail = {}, int error = 0) {
    change_problem problem;
    problem.what = what;
    problem.detail = std::move(detail);
    problem.error = error;
    return problem;
}

// Why a question to git that gave `output` failed.
change_problem git_failure(const program_result& output) {
    return output.ran ? problem_of(change_problem::kind::failed, git_words(output.err))
                      : problem_of(change_problem::kind::cannot_run, {}, output.error);
}

// The real path of `path`, or `path` itself when it has none (it does not exist).
std::string real_path(const file_ops& ops, const std::string& path) {
    std::string resolved;
    return ops.realpath(path.c_str(), &resolved) == 0 ? resolved : path;
}

// ---- Asking git ---------------------------------------------------------------------------

// The object id of the empty tree, which a repository without a first commit is measured from.
bool empty_tree(const git_session& git, std::string* object) {
    program_result output = run_git(git, {"hash-object", "-t", "tree", "--stdin"});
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
change_problem find_place_and_revision(const git_session& git, const change_request& request,
                                       repository_place* place, std::string* object) {
    if (request.revision.starts_with("-")) {
        return problem_of(change_problem::kind::dash_revision, request.revision);
    }
    program_result output = run_git(git, {"rev-parse", "--show-toplevel", "--verify", "--quiet",
                                          "--end-of-options", request.revision + "^{commit}"});
    if (!output.ran) {
        return problem_of(change_problem::kind::cannot_run, {}, output.error);
    }
    // Lines: the top of the work tree (which may itself hold newlines) and, with status 0, the
    // commit's id.
    std::string& out = output.out;
    if ((output.status != 0 && output.status != 1) || out.empty() || out.back() != '\n') {
        // git refused (a bare repository, one owned by another user...) or found none.
        const bool no_repository = output.err.find("not a git repository") != std::string::npos;
        return no_repository || output.err.empty()
                   ? problem_of(change_problem::kind::no_repository)
                   : problem_of(change_problem::kind::refused, git_words(output.err));
    }
    out.pop_back();
    if (output.status == 0) {
        const std::size_t last_start = out.rfind('\n');
        if (last_start == std::string::npos) {
            return problem_of(change_problem::kind::no_repository);
        }
        *object = out.substr(last_start + 1);
        out.resize(last_start);
    }
    place->top = real_path(*git.ops, out);
    place->here = real_path(*git.ops, ".");
    if (place->top.empty() || place->top.front() != '/' || place->here.front() != '/') {
        return problem_of(change_problem::kind::no_repository);
    }
    if (output.status == 0 || (!request.revision_given && empty_tree(git, object))) {
        return {};
    }
    return problem_of(change_problem::kind::unknown_revision, request.revision);
}

// The operands as git is to read them: as they are when the current directory is in the work
// tree (git takes them from there), else made absolute, since git would read a relative name
// from the top of the work tree and so name another file than the user did.
std::vector<std::string> pathspecs(const change_request& request, const repository_place& place) {
    const bool here_inside = here_in_work_tree(place);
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
change_problem find_unstaged(const git_session& git, const std::vector<std::string>& specs,
                             std::set<std::string>* names) {
    std::vector<std::string> args = {"diff",
                                     "--name-only",
                                     "-z",
                                     "--no-relative",
                                     "--no-ext-diff",
                                     "--no-textconv",
                                     "--ignore-submodules=all"};
    add_paths(specs, &args);
    program_result output = run_git(git, args);
    if (!output.ran || output.status != 0) {
        return git_failure(output);
    }
    std::string_view rest = output.out;
    while (!rest.empty()) {
        std::size_t end = rest.find('\0');
        names->emplace(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    return {};
}

bool is_c_source(std::string_view name) {
    return name.size() > 2 && (name.ends_with(".c") || name.ends_with(".h"));
}

// Whether an operand names the file `name` (from the top), however it is spelt: after the same
// normalisation git applies, or with its links resolved.
bool named_by_operand(const git_session& git, const change_request& request,
                      const repository_place& place, const std::string& name) {
    for (const std::string& operand : request.paths) {
        const std::string path = operand_path(place, operand);
        std::string from_top;
        if ((below(place.top, path, &from_top) ||
             below(place.top, real_path(*git.ops, path), &from_top)) &&
            from_top == name) {
            return true;
        }
    }
    return false;
}

}  // namespace

// git's own words, so that the user learns what git would have them do (such as trusting a
// repository with safe.directory).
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

change_report find_changes(const program_ops& programs, const file_ops& ops,
                           const change_request& request) {
    const git_session git{&programs, &ops, git_environment(programs)};
    change_report report;
    repository_place place;
    std::string object;
    if ((report.problem = find_place_and_revision(git, request, &place, &object))) {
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
    program_result output = run_git(git, args);
    if (!output.ran || output.status != 0) {
        report.problem = git_failure(output);
        return report;
    }
    std::set<std::string> unstaged;
    if (request.staged && (report.problem = find_unstaged(git, specs, &unstaged))) {
        return report;
    }
    for (changed_file& file : parse_patch(output.out)) {
        if (!is_c_source(file.name) && !named_by_operand(git, request, place, file.name)) {
            continue;
        }
        const bool unstaged_edit = unstaged.count(file.name) > 0;
        file.name = name_from_here(place, file.name);
        if (unstaged_edit) {
            report.unstaged.push_back(file.name);
        } else {
            report.files.push_back(std::move(file));
        }
    }
    return report;
}
