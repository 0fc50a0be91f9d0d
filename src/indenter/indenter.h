// The line indenter: turns each line as read into its re-indented form, carrying the nesting
// level and the blank-line state from one line to the next for the whole run.
#ifndef BRAXLE_INDENTER_INDENTER_H_
#define BRAXLE_INDENTER_INDENTER_H_

#include <cstdint>

#include "indenter/masking.h"
#include "indenter/text_sink.h"

/// Spaces written per nesting level.
constexpr int INDENT_WIDTH = 4;

/// Size of a line buffer: the longest line taken (1,022 characters and its newline) and the
/// terminating zero, or 1,022 characters without a newline, the one appended and the zero.
constexpr int LINE_BUF_SIZE = 1024;

/// The longest line, in characters before its newline, that the indenter accepts.
constexpr int MAX_LINE_CHARS = LINE_BUF_SIZE - 2;

/// The cleaned line, copied before masking; the written text comes from here.
extern char line_copy[LINE_BUF_SIZE];

/// The nesting level: moved by each line's brace balance, saturating at the limits of its type.
extern std::int32_t indent_level;

/// 1 when the last line handled was blank (and at start, so leading blank lines are dropped).
extern int prev_blank;

/// Where the analysed text of every line goes; nullptr for no trace.
extern text_sink* trace_sink;

/// Turns every tab of `line` into one space.
void expand_tabs(char* line);

/// Removes the spaces before the end of `line` and leaves it ending in exactly one newline.
void trim_line_end(char* line);

/// Gives 1 when `text` (an analysed line from its first column) is to be written one level
/// further out: a "case" or "default" label, or a line with "else" and both kinds of brace.
int is_outdent_line(const char* text);

/// Writes `count` spaces to `out`; nothing when `count` is 0 or negative.
void put_indent(std::int64_t count, text_sink* out);

/// Re-indents one line. `line` holds at most MAX_LINE_CHARS characters before an optional
/// newline, and no zero byte before its end; it is cleaned and masked in place. The line goes to
/// `out` (or nowhere, for a repeated blank line) and its analysed text to `trace_sink`.
void indent_line(char* line, text_sink* out);

/// Puts the run state back to its values at program start.
void reset_indenter_state();

#endif  // BRAXLE_INDENTER_INDENTER_H_
