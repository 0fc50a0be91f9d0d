// A unified diff of a file's old and new text, built from the line-for-line correspondence the
// indenter gives: every old line is either dropped or written as exactly one new line.
#ifndef BRAXLE_RUNS_DIFF_H_
#define BRAXLE_RUNS_DIFF_H_

#include <string>
#include <string_view>
#include <vector>

/// What became of one line of the old text: the new line it was written as (with its line
/// end), or `dropped`.
struct line_fate {
    std::string_view old_line;  ///< as read, with its line end when it has one
    std::string_view new_line;  ///< as written; empty when the line was dropped
    bool dropped = false;
};

/// A unified diff with 3 lines of context and "--- NAME" and "+++ NAME" headers, as patch -p0
/// and git apply -p0 take it; empty when nothing changed.
std::string unified_diff(const std::string& name, const std::vector<line_fate>& lines);

#endif  // BRAXLE_RUNS_DIFF_H_
