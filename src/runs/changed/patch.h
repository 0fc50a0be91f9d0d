// The files and touched lines of a patch as `git diff --unified=0` writes it, read as data: a
// hunk's lines are never taken for headers, whatever they hold.
#ifndef BRAXLE_RUNS_CHANGED_PATCH_H_
#define BRAXLE_RUNS_CHANGED_PATCH_H_

#include <string>
#include <string_view>
#include <vector>

#include "indenter/line_rules.h"

/// A file the change touched and its touched lines: added or changed lines, and the line where
/// lines were deleted.
struct changed_file {
    std::string name;  ///< relative to the repository's top (then to the current directory)
    std::vector<line_range> ranges;
};

/// The files and touched lines of a `git diff --unified=0` patch with `a/` and `b/` prefixes,
/// named as git names them (from the top of the repository). What is no regular file that is
/// still there (a symbolic link, a submodule, a deleted or binary file), or has no lines, is
/// left out.
std::vector<changed_file> parse_patch(std::string_view patch);

#endif  // BRAXLE_RUNS_CHANGED_PATCH_H_
