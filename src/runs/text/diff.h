// A unified diff of a file's old and new text, built from the line-for-line correspondence the
// indenter gives: every old line is either dropped or written as exactly one new line. Made
// either from the fates of all lines at once, or line by line as they are read, holding only the
// lines of context and the hunk being made.
#ifndef BRAXLE_RUNS_TEXT_DIFF_H_
#define BRAXLE_RUNS_TEXT_DIFF_H_

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "runs/output/spool.h"

/// What became of one line of the old text: the new line it was written as (with its line
/// end), or `dropped`.
struct line_fate {
    std::string_view old_line;  ///< as read, with its line end when it has one
    std::string_view new_line;  ///< as written; empty when the line was dropped
    bool dropped = false;
};

/// Whether the line was dropped or written otherwise than it was. A new text equals its old
/// text exactly when no line changed: every new line ends in a newline and holds no other.
inline bool line_changed(const line_fate& fate) {
    return fate.dropped || fate.old_line != fate.new_line;
}

/// A unified diff with 3 lines of context and "--- NAME" and "+++ NAME" headers, as patch -p0
/// and git apply -p0 take it; empty when nothing changed.
std::string unified_diff(const std::string& name, const std::vector<line_fate>& lines);

/// Lines of context a hunk shows around its changes; changes with at most twice as many
/// unchanged lines between them share a hunk.
constexpr std::size_t CONTEXT_LINES = 3;

/// The same diff made line by line. Besides the hunk being made it holds the unchanged lines
/// since the last change, at most 2 * CONTEXT_LINES + 1 of them.
struct diff_stream {
    std::string name;
    spool* out = nullptr;       ///< where the finished hunks go, after the header
    bool changed = false;       ///< a hunk was made
    std::size_t old_lines = 0;  ///< old lines taken so far
    std::size_t new_lines = 0;  ///< new lines they were written as
    /// The unchanged lines since the last change (or, outside a hunk, the last few), a ring.
    std::array<std::string, 2 * CONTEXT_LINES + 1> unchanged;
    std::size_t unchanged_first = 0;
    std::size_t unchanged_count = 0;
    bool in_hunk = false;
    std::size_t hunk_old_first = 0;  ///< 0-based old line the hunk begins at
    std::size_t hunk_new_first = 0;
    std::size_t hunk_old_count = 0;
    std::size_t hunk_new_count = 0;
    spool body;   ///< the hunk so far, without its header
    spool added;  ///< the new lines of the changed lines being taken, to follow their old ones
};

/// Starts the diff of the file `name`, its hunks to go to `out`.
void diff_open(diff_stream* diff, const std::string& name, spool* out);

/// Takes the next line.
void diff_take(diff_stream* diff, const line_fate& fate);

/// After the last line: puts the hunk being made.
void diff_finish(diff_stream* diff);

#endif  // BRAXLE_RUNS_TEXT_DIFF_H_
