// The aligned style: re-indents K&R C line by line, repairing indentation that was damaged.
// Statements go to four spaces per level, where a level is a brace or the body of an
// if/for/while/else/do without braces; continuation lines keep their offset from their
// statement's first line, or, where the file's indentation is evidently damaged, align after
// the innermost open parenthesis or one level in. Only whitespace at the start and end of a line
// changes, and blank lines lose theirs.
#ifndef BRAXLE_INDENTER_ALIGNED_ALIGNED_H_
#define BRAXLE_INDENTER_ALIGNED_ALIGNED_H_

#include <cstddef>
#include <cstdint>

#include "indenter/aligned/aligned_macro.h"
#include "indenter/text_sink.h"

/// Frames and open parentheses remembered one by one; deeper ones are only counted.
constexpr int ALIGNED_FRAME_CAPACITY = 48;
constexpr int ALIGNED_PAREN_CAPACITY = 32;
/// Nested #if blocks whose starting state is remembered; deeper ones are only counted.
constexpr int ALIGNED_BRANCH_CAPACITY = 8;

/// What made a frame: a brace, or the body of a control statement written without braces.
enum class frame_owner : std::uint8_t { none, if_body, else_body, loop_body, do_body, switch_body };

/// How the lines of a block comment after its `/*` line are placed.
enum class comment_layout : std::uint8_t { undecided, on_trial, kept, rebuilt };

/// Where an open statement stands: what a `{` inside it saves and its `}` resumes, whole.
struct aligned_statement {
    std::int64_t old_indent = 0;  ///< its first line's old indentation
    std::int64_t new_indent = 0;  ///<   and new indentation
    std::int64_t level = 0;       ///< the column of the level it stands at
    /// The column after its `=` (outside parentheses), where its continuation lines align; -1
    /// when there is none or it is too far right.
    std::int64_t assign = -1;
    bool holds_enum = false;  ///< it holds `enum`
};

/// One level of nesting.
struct aligned_frame {
    std::int64_t indent;         ///< the column of the statements inside it
    std::int64_t opener_indent;  ///< the column of the line that opened it
    std::int64_t brace_indent;   ///< the column of its `}` (and of its `{` on a line of its own)
    aligned_statement stmt;      ///< the statement open at its `{`, resumed after the `}`
    std::int32_t paren_base;     ///< open parentheses when it was opened
    frame_owner owner;
    bool brace;             ///< opened by `{` (else: a body without braces)
    bool fresh;             ///< a body whose statement has not begun
    bool list;              ///< an initializer or enum list: a `,` ends an element
    bool resume;            ///< the statement open at its `{` goes on after its `}`
    bool occupied;          ///< a statement has begun in it
    bool case_block;        ///< opened right after a case label, on its line
    bool after_case_block;  ///< a switch whose case block closed: its statements stand at the
                            ///< case labels' level until the next label
};

/// One unclosed `(` or `[`.
struct aligned_paren {
    /// The new column just after it (while the line that opens it is scanned, its byte).
    std::int64_t align_column;
    std::int64_t line_indent;  ///< the new indentation of the line that holds it
    frame_owner header;        ///< the body the condition of if/for/while/switch opens
    bool has_content;          ///< something follows it before the line ends
};

/// The nesting at one point of the text: the part of the state that each branch of an #if
/// starts from again.
struct aligned_nest {
    std::int64_t level_width = 4;  ///< the columns of one level (a tab's with tabs)
    /// A `{` that opens the body of a control statement or a case's block on a line of its own
    /// stands one level in, and what it holds one level further (the GNU layout).
    bool indent_braces = false;
    std::int32_t frame_count = 0;
    std::int64_t frame_overflow = 0;  ///< brace frames beyond the capacity
    std::int32_t paren_count = 0;
    std::int64_t paren_overflow = 0;
    bool stmt_open = false;  ///< a statement has begun and not ended: the next line goes on
    /// A statement ended; the bodies it completes close at the next token.
    bool stmt_ended = false;
    aligned_statement stmt;  ///< where the open statement stands
    /// Where an `else` or a do's `while` goes, found when the bodies before it closed; -1: none.
    std::int64_t matched_indent = -1;
    frame_owner header = frame_owner::none;  ///< a control keyword waits for its condition
    bool stmt_extern = false;                ///< the statement began with `extern`
    bool stmt_header = false;     ///< the statement is the condition of if/for/while/switch
    bool stmt_assigns = false;    ///< the statement holds an `=` outside parentheses
    bool stmt_label = false;      ///< the statement is a label, case or default: `:` ends it
    bool stmt_case = false;       ///< the statement is a case or default label
    bool stmt_jump = false;       ///< the statement is a break, return, goto or continue
    bool after_label = false;     ///< the last token ended a case or default label
    std::uint8_t last_token = 0;  ///< the kind of the last token seen
    // The two stacks come last, so that a copy of the nesting takes the fields above whole and
    // only the used part of each stack (see `copy_nest`).
    aligned_frame frames[ALIGNED_FRAME_CAPACITY] = {};
    aligned_paren parens[ALIGNED_PAREN_CAPACITY] = {};
};

/// Everything that runs from one line of a file to the next in the aligned style. A fresh value
/// is the state at the start of a file.
struct aligned_state {
    aligned_nest nest;
    aligned_nest branches[ALIGNED_BRANCH_CAPACITY];  ///< the nesting at each open #if
    std::int32_t branch_count = 0;
    std::int64_t branch_overflow = 0;
    bool in_comment = false;              ///< a block comment is open
    bool in_string = false;               ///< a string literal goes on over a backslash line end
    bool in_directive = false;            ///< a preprocessor line goes on over a backslash line end
    std::int64_t comment_column = 0;      ///< the new column of the open comment's `/*`
    std::int64_t comment_shift = 0;       ///< how far the line that opened it moved
    std::int64_t comment_column_old = 0;  ///< the old column of that `/*`
    /// How far right of the `/*` the text after it on its line starts; 0 when none follows.
    std::int64_t comment_text = 0;
    /// Whether the open comment's lines keep their offsets or are laid out anew, decided at
    /// its first line after the `/*`.
    comment_layout comment_form = comment_layout::undecided;
    std::int32_t comment_parens = 0;  ///< parentheses open in its paragraph under a SYNOPSIS
    bool comment_synopsis = false;    ///< its last heading was SYNOPSIS
    bool comment_heading = false;     ///< a heading (SYNOPSIS...) was among its lines
    bool comment_text_lines = false;  ///< a line of it began with text rather than `*`
    bool comment_star_lines = false;  ///< a line of it began with `*` and did not close it
    aligned_macro macro;              ///< the directive under way, for laying its lines out anew
    /// Whether the continuation lines of the directive under way keep their indentation or
    /// are laid out anew, decided at its first one.
    comment_layout macro_form = comment_layout::undecided;
    /// Agreement of the text's indentation with the computed one: up when a statement's line
    /// already stood where it goes, down when it did not. Continuation lines, comments and
    /// directives keep their offsets only while the text has shown it can be trusted.
    std::int32_t trust = 0;
    /// The line being taken stays as it is written (a region left alone, a line outside the
    /// ranges to change): the lines after it see it where it stands.
    bool as_is = false;
    std::int64_t tab_width = 8;  ///< the columns of a tab, in the text read and written
    bool indent_tabs = false;    ///< levels written as tabs, alignment within a level as spaces
    bool use_tabs = false;       ///< else columns written as a tab for every tab width, then spaces
    /// A line whose indentation already measures the columns due keeps its tabs and spaces.
    bool keep_mixed_indent = false;
    /// Every token of a code line taken one at a time, none passed over: the reference that the
    /// tests and the fuzz target hold the usual scan to.
    bool exact_scan = false;
};

/// Starts `state` for a text laid out `level_width` columns a level (with `indent_tabs`, one tab
/// a level, `tab_width` columns), tabs measured at `tab_width` columns; with `indent_braces`,
/// the braces of control statements' bodies on lines of their own stand one level in; with
/// `use_tabs` (and spaces a level), indentation is written with a tab for every tab width.
void align_start(aligned_state* state, std::int64_t level_width, bool indent_tabs,
                 std::int64_t tab_width, bool indent_braces = false, bool use_tabs = false);

/// Re-indents one line: `length` bytes at `line`, with its line end ("\n", "\r\n", or none for
/// a last line), any bytes at all. The new line, always ended, goes to `out`. With `as_is`, the
/// caller writes the line as it is instead, and the state takes it at its own indentation.
void align_line(aligned_state* state, const char* line, std::size_t length, text_sink* out,
                bool as_is = false);

#endif  // BRAXLE_INDENTER_ALIGNED_ALIGNED_H_
