// What the files of the aligned style share and no other code uses: the kinds of token and of
// line start, the reading of the nesting, the scan of one line, a line taken apart, and the
// functions each file gives the others.
//
// How a line is read: each line is scanned once, token by token, moving the nesting (frames
// for braces and for bodies without braces, a stack of open parentheses) and the statement
// state. Inside a statement the words, numbers and operators move nothing, so the scan passes
// over them to the next byte that may, found 64 bytes at a time (`code_events`); taking every
// token one at a time (`exact_scan`) is kept as the reference the tests hold it to. A line's
// indentation is chosen before its tokens are scanned, from the state the lines before left and a
// look at the line's first word.
//
// The files, one concept each: words.h and words.cpp (word classes and keywords), nesting.cpp
// (frames, parentheses and the statement), tokens.cpp (what each token does), line_scan.cpp (the
// scan of a line, passing over what moves nothing, and its exact reference), line_output.cpp (a
// line taken apart and written with its indentation), placement.cpp (where a code line goes, and
// the evidence of damage), aligned_comment.cpp (comment lines), aligned_macro.cpp (directive
// lines) and aligned.cpp (the line kinds and the public functions).
#ifndef BRAXLE_INDENTER_ALIGNED_ALIGNED_INTERNAL_H_
#define BRAXLE_INDENTER_ALIGNED_ALIGNED_INTERNAL_H_

#include <cstddef>
#include <cstdint>

#include "indenter/aligned/aligned.h"
#include "indenter/aligned/code_events.h"
#include "indenter/aligned/words.h"
#include "indenter/text_sink.h"

namespace aligned_internal {

/// A continuation line aligns after a parenthesis or an `=` only when that is at most this far
/// right of the line that holds it; otherwise the alignment of the one before it serves.
constexpr std::int64_t MAX_ALIGN_OFFSET = 40;
/// A scan's next tab before it has been looked for.
constexpr std::size_t TAB_NOT_SOUGHT = SIZE_MAX;

/// The kinds of token that decide what a following `{` or line means.
enum : std::uint8_t {
    TOKEN_NONE,
    TOKEN_WORD,
    TOKEN_CLOSE,  ///< ) or ]
    TOKEN_OPEN,   ///< ( or [
    TOKEN_ASSIGN,
    TOKEN_STRING,
    TOKEN_COMMA,
    TOKEN_STAR,
    TOKEN_OTHER,
    TOKEN_UNSURE,  ///< never kept: only reading the tokens one by one can tell (see last_kind_in)
};

/// What the first token of a line says about where the line goes.
enum class line_start : std::uint8_t {
    other,
    close_brace,
    open_brace,
    else_word,
    while_word,
    case_label,  ///< case or default
    label,       ///< name:
    comment,
};

// Reading the nesting: asked at nearly every token, so defined here.

/// The frame whose indentation statements now take; nullptr at file level or inside a brace
/// frame beyond the capacity (whose indentation is that of the last one remembered).
inline aligned_frame* top_frame(aligned_nest* nest) {
    return nest->frame_count > 0 ? &nest->frames[nest->frame_count - 1] : nullptr;
}

inline bool top_is_body(const aligned_nest* nest) {
    return nest->frame_overflow == 0 && nest->frame_count > 0 &&
           !nest->frames[nest->frame_count - 1].brace;
}

inline bool top_is_list(const aligned_nest* nest) {
    return nest->frame_overflow == 0 && nest->frame_count > 0 &&
           nest->frames[nest->frame_count - 1].list;
}

inline std::int64_t current_indent(aligned_nest* nest) {
    aligned_frame* top = top_frame(nest);
    if (top == nullptr) {
        return 0;
    }
    return top->after_case_block ? top->indent - nest->level_width : top->indent;
}

inline std::int64_t open_parens(const aligned_nest* nest) {
    return nest->paren_count + nest->paren_overflow;
}

/// Open parentheses inside the innermost brace frame: those of the statement under way.
inline std::int64_t statement_parens(const aligned_nest* nest) {
    std::int64_t base = 0;
    if (nest->frame_overflow == 0 && nest->frame_count > 0) {
        base = nest->frames[nest->frame_count - 1].paren_base;
    }
    return open_parens(nest) - base;
}

/// Something follows the parenthesis just opened.
inline void note_paren_content(aligned_nest* nest) {
    if (nest->paren_overflow == 0 && nest->paren_count > 0) {
        nest->parens[nest->paren_count - 1].has_content = true;
    }
}

// Moving the nesting (nesting.cpp).

void begin_statement(aligned_nest* nest, std::int64_t line_old, std::int64_t line_new);

/// Closes the bodies without braces that the statement just ended completes. An `else` stops
/// at the body of its `if`, a `while` at the body of its `do`: the line then goes where that
/// statement stood, kept in `matched_indent` (-1 when nothing matched).
void close_ended_bodies(aligned_nest* nest, line_start next);

/// The frame a `{` opens, from what came before it; `lead_column` is the column of its line when
/// it starts the line, else -1.
void open_brace(aligned_nest* nest, std::int64_t lead_column);

void close_brace(aligned_nest* nest);

void open_paren(aligned_nest* nest, std::int64_t align_column, std::int64_t line_indent);

void close_paren(aligned_nest* nest);

/// The effect of a word that comes where no statement is open (`word` says which keyword it
/// is, if any): it begins one, or opens the body of an else or do.
void take_word(aligned_nest* nest, keyword word, std::int64_t line_old, std::int64_t line_new);

/// Copies the nesting `from` into `to`: its fields whole, of its stacks only the entries in use
/// (an #if in a header copies it often, and the stacks are most of its size).
void copy_nest(aligned_nest* to, const aligned_nest& from);

/// Scanning one line's text, from `begin` to `end`, where `begin` is written at column
/// `line_new` (and stood at `line_old`).
struct line_scan {
    aligned_state* state;
    const char* text;
    std::size_t begin;
    std::size_t end;
    std::int64_t line_old;
    std::int64_t line_new;
    bool structure;  ///< tokens move the nesting (not in a preprocessor line)
    /// The new column of the byte at `column_byte`, advanced as the scan goes.
    std::size_t column_byte;
    std::int64_t column;
    /// The first tab at or after `column_byte` (`end` when there is none), found when needed.
    std::size_t next_tab = TAB_NOT_SOUGHT;
    /// The line's first word as the placing of the line read it: where it ends (0 when the line
    /// does not start with a word) and which keyword it is, so that the scan need not read it
    /// again.
    std::size_t first_word_end = 0;
    keyword first_word = keyword::none;
    /// The lowest place in the stack of a parenthesis opened on this line: those from it up hold
    /// the byte after which their lines align until the line's end sets their columns.
    std::int32_t first_opened = ALIGNED_PAREN_CAPACITY;
    /// Where the scan stops in the line from `window_start` on, 64 bytes of it (SIZE_MAX: not
    /// yet sorted).
    std::size_t window_start = SIZE_MAX;
    event_window window{0, 0};
};

// The scan of a line (line_scan.cpp).

/// The new column of the byte at `at`, which is at or after the one asked for before and no
/// further than the text's end. Between tabs each byte is a column, so the count goes from one
/// tab to the next rather than byte by byte.
std::int64_t column_of(line_scan* scan, std::size_t at);

/// Scans the line: its tokens move the nesting and the statement (in a preprocessor line only
/// its comments and literals matter), and comments and literals left open go on to the next.
void scan_line(line_scan* scan);

// What each token does (tokens.cpp).

/// Scans a string or character literal from just after its opening quote; gives where the scan
/// goes on. A string that reaches the line's end right after a backslash goes on to the next line.
std::size_t skip_literal(line_scan* scan, std::size_t at, char quote);

/// Scans a block comment that opens at `at`; gives where the scan goes on. A comment left open
/// at the line's end keeps where its `/*` stands, and where its text starts, for its next lines.
std::size_t open_comment(line_scan* scan, std::size_t at);

/// A token of code at `at` (not whitespace, nor a comment): what it does to the nesting and the
/// statement; gives where the scan goes on.
std::size_t take_token(line_scan* scan, std::size_t at, bool* paren_just_opened);

/// Goes on with a comment or string left open by the line before; gives where the scan goes on.
/// Once both are closed, only a comment or literal opened on this line opens them again, and
/// one left open then runs to the line's end.
std::size_t resume_open(line_scan* scan, std::size_t at);

/// A line taken apart: its leading whitespace, its text with trailing whitespace dropped, and
/// its line end.
struct line_parts {
    std::size_t lead;      ///< bytes of leading spaces and tabs
    std::size_t text_end;  ///< the end of the text, trailing spaces, tabs and CRs dropped
    std::size_t body_end;  ///< the end of the line before its line end
    std::size_t length;    ///< the whole line's, its line end included
    bool crlf;
    bool spaces_lead;  ///< the leading whitespace is spaces alone
    std::int64_t old_indent;
};

// A line taken apart and written (line_output.cpp).

line_parts split_line(const char* line, std::size_t length, std::int64_t tab_width);

void put_line_end(text_sink* out, const line_parts& parts);

/// Writes a line that is not blank: `indent` columns (with tabs as the state says), or its own
/// leading whitespace when `lead_as_written` (or when that is the same spaces), then its text and
/// its line end. Where the line as read already holds them in a row, they go out as one piece.
void put_line(text_sink* out, aligned_state* state, const char* line, const line_parts& parts,
              std::int64_t indent, bool lead_as_written);

// Where a line goes (placement.cpp).

/// Counts a line that stood where it goes (`agrees`) or did not as evidence of the text's
/// indentation.
void add_evidence(aligned_state* state, bool agrees);

/// The new indentation of a code line (one that is not in a comment, string or directive).
std::int64_t code_indent(aligned_state* state, const char* text, const line_parts& parts,
                         bool* statement_start, line_scan* scan);

// The lines of a comment and of a directive (aligned_comment.cpp, aligned_macro.cpp).

/// A line inside an open block comment.
void comment_line(aligned_state* state, const char* line, const line_parts& parts, text_sink* out);

/// A preprocessor line, or a line that continues one.
void directive_line(aligned_state* state, const char* line, const line_parts& parts,
                    text_sink* out);

}  // namespace aligned_internal

#endif  // BRAXLE_INDENTER_ALIGNED_ALIGNED_INTERNAL_H_
