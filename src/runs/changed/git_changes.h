// The lines a change touched, as git sees them: for --changed (between a revision and the
// working tree) and --staged (between a revision and the index). git is run through the program
// table with a fixed argument vector and no shell; what it prints is parsed as data.
#ifndef BRAXLE_RUNS_CHANGED_GIT_CHANGES_H_
#define BRAXLE_RUNS_CHANGED_GIT_CHANGES_H_

#include <string>
#include <vector>

#include "replace/file_ops.h"
#include "runs/changed/patch.h"
#include "runs/changed/program.h"

/// What to ask git for.
struct change_request {
    std::string revision = "HEAD";   ///< the text the change is measured from
    bool revision_given = false;     ///< named on the command line (else HEAD, or nothing yet)
    bool staged = false;             ///< the index, not the working tree, against the revision
    std::vector<std::string> paths;  ///< operands: only changes below these (all when empty)
};

/// Why git could not say what changed; messages.cpp words it.
struct change_problem {
    enum class kind {
        none,
        no_repository,     ///< not inside a git repository
        refused,           ///< git refused the repository: `detail` holds git's words
        dash_revision,     ///< `detail`, the revision, begins with '-'
        unknown_revision,  ///< `detail`, the revision, names no commit
        cannot_run,        ///< git could not be started or waited for: `error`
        failed,            ///< `git diff` failed: `detail` holds git's words
    } what = kind::none;
    std::string detail;
    int error = 0;

    explicit operator bool() const { return what != kind::none; }
};

/// What git said.
struct change_report {
    change_problem problem;             ///< when set, why nothing could be found
    std::vector<changed_file> files;    ///< named as the user names them from here
    std::vector<std::string> unstaged;  ///< with `staged`: touched files whose working text
                                        ///< differs from the index, refused (not in `files`)
};

/// Asks git, through `programs`, which lines of which files `request` covers (`ops` resolves
/// paths). Files whose names end in .c or .h are kept, and others only when named by an
/// operand; symbolic links, submodules, binary and deleted files are left out.
change_report find_changes(const program_ops& programs, const file_ops& ops,
                           const change_request& request);

/// git's words on standard error as one line for a message: its first line without "fatal: "
/// and, in parentheses, its advice from the lines after it; control bytes escaped.
std::string git_words(const std::string& text);

#endif  // BRAXLE_RUNS_CHANGED_GIT_CHANGES_H_
