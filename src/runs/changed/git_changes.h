// The lines a change touched, as git sees them: for --changed (between a revision and the
// working tree) and --staged (between a revision and the index). git is run as a program with
// a fixed argument vector and no shell; what it prints is parsed as data.
#ifndef BRAXLE_RUNS_CHANGED_GIT_CHANGES_H_
#define BRAXLE_RUNS_CHANGED_GIT_CHANGES_H_

#include <string>
#include <string_view>
#include <vector>

#include "indenter/line_rules.h"

/// What to ask git for.
struct change_request {
    std::string revision = "HEAD";   ///< the text the change is measured from
    bool revision_given = false;     ///< named on the command line (else HEAD, or nothing yet)
    bool staged = false;             ///< the index, not the working tree, against the revision
    std::vector<std::string> paths;  ///< operands: only changes below these (all when empty)
};

/// A file the change touched and its touched lines: added or changed lines, and the line where
/// lines were deleted.
struct changed_file {
    std::string name;  ///< relative to the repository's top (then to the current directory)
    std::vector<line_range> ranges;
};

/// What git said.
struct change_report {
    std::string problem;                ///< when not empty, why nothing could be found
    std::vector<changed_file> files;    ///< named relative to the current directory
    std::vector<std::string> unstaged;  ///< with `staged`: touched files whose working text
                                        ///< differs from the index, refused (not in `files`)
};

/// Asks git which lines of which files `request` covers. Files whose names end in .c or .h are
/// kept, and others only when named by an operand; symbolic links, submodules, binary and
/// deleted files are left out.
change_report find_changes(const change_request& request);

/// The files and touched lines of a `git diff --unified=0` patch with `a/` and `b/` prefixes,
/// named as git names them (from the top of the repository).
std::vector<changed_file> parse_patch(std::string_view patch);

#endif  // BRAXLE_RUNS_CHANGED_GIT_CHANGES_H_
