// The line indenter: turns each line as read into its re-indented form, carrying the nesting
// level, the blank-line state and the open literal or comment from one line to the next.
#ifndef BRAXLE_INDENTER_PLAIN_INDENTER_H_
#define BRAXLE_INDENTER_PLAIN_INDENTER_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "indenter/plain/masking.h"
#include "indenter/text_sink.h"

/// Spaces written per nesting level.
constexpr int INDENT_WIDTH = 4;

/// Everything that runs from one line of a file to the next. A fresh value is the state at the
/// start of a file; each run has its own, so runs can go on side by side.
struct indenter_state {
    /// The nesting level: moved by each line's brace balance, saturating at its type's limits.
    std::int32_t indent_level = 0;
    /// The last line handled was blank (true at start, so leading blank lines are dropped).
    bool prev_blank = true;
    /// A block comment opened on this or an earlier line is still open.
    bool in_comment = false;
    /// A string literal is open.
    bool in_string = false;
    /// Write a kept blank line as its line end alone, without the indentation of its level.
    bool bare_blank_lines = false;
    /// Columns of indentation per level, written as spaces; or, with `indent_tabs`, one tab per
    /// level.
    std::int32_t indent_width = INDENT_WIDTH;
    bool indent_tabs = false;
    /// With spaces a level: a tab for every `tab_width` columns of indentation, then spaces.
    bool use_tabs = false;
    std::int32_t tab_width = 8;
    /// Where the analysed text of every line goes; nullptr for no trace.
    text_sink* trace_sink = nullptr;
    /// Room for the analysed text of a line when the masking passes blank some of it (the
    /// cleaned line itself is written); for a line too long for the block lexer, its copy that
    /// the passes mask.
    std::string line_copy;
};

/// Gives true when `text` (an analysed line from its first column) is to be written one level
/// further out: a "case" or "default" label, or a line with "else" and both kinds of brace.
bool is_outdent_line(const char* text);

/// Re-indents one line. `line` is zero-terminated, holds no other zero byte, and its buffer has
/// room for one byte more than its terminator (for the newline a last line may lack); it is
/// cleaned in place, and its other bytes may change. The line goes to `out` (or nowhere, for a
/// repeated blank line) and its analysed text to the state's trace sink.
void indent_line(indenter_state* state, char* line, text_sink* out);

/// The same for a line whose length, `length` (its terminator not counted), is known.
void indent_line(indenter_state* state, char* line, std::size_t length, text_sink* out);

#endif  // BRAXLE_INDENTER_PLAIN_INDENTER_H_
