#include "indenter/aligned/aligned.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "indenter/aligned/aligned_comment.h"
#include "indenter/aligned/code_events.h"

// How a line is read: each line is scanned once, token by token, moving the nesting (frames
// for braces and for bodies without braces, a stack of open parentheses) and the statement
// state. Inside a statement the words, numbers and operators move nothing, so the scan passes
// over them to the next byte that may, found 64 bytes at a time (`code_events`); taking every
// token one at a time (`exact_scan`) is kept as the reference the tests hold it to. A line's
// indentation is chosen before its tokens are scanned, from the state the lines before left and a
// look at the line's first word.

namespace {

constexpr std::int32_t TRUST_LIMIT = 16;
// A continuation line aligns after a parenthesis or an `=` only when that is at most this far
// right of the line that holds it; otherwise the alignment of the one before it serves.
constexpr std::int64_t MAX_ALIGN_OFFSET = 40;
// A scan's next tab before it has been looked for.
constexpr std::size_t TAB_NOT_SOUGHT = SIZE_MAX;

// The kinds of token that decide what a following `{` or line means.
enum : std::uint8_t {
    TOKEN_NONE,
    TOKEN_WORD,
    TOKEN_CLOSE,  // ) or ]
    TOKEN_OPEN,   // ( or [
    TOKEN_ASSIGN,
    TOKEN_STRING,
    TOKEN_COMMA,
    TOKEN_STAR,
    TOKEN_OTHER,
    TOKEN_UNSURE,  // never kept: only reading the tokens one by one can tell (see last_kind_in)
};

// What the first token of a line says about where the line goes.
enum class line_start : std::uint8_t {
    other,
    close_brace,
    open_brace,
    else_word,
    while_word,
    case_label,  // case or default
    label,       // name:
    comment,
};

// What each byte value can be in code, one bit each, so that a scan asks a table once per byte
// rather than comparing it with several characters.
constexpr std::uint8_t BYTE_SPACE = 1;       // space, tab, form feed, vertical tab, CR
constexpr std::uint8_t BYTE_WORD_START = 2;  // a letter, `_` or `$`
constexpr std::uint8_t BYTE_WORD = 4;        // a letter, digit, `_` or `$`
constexpr std::uint8_t BYTE_DIGIT = 8;

constexpr std::array<std::uint8_t, 256> byte_kinds = [] {
    std::array<std::uint8_t, 256> kinds{};
    for (int c : {' ', '\t', '\f', '\v', '\r'}) {
        kinds[c] = BYTE_SPACE;
    }
    for (int c = 0; c < 256; ++c) {
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
        bool digit = c >= '0' && c <= '9';
        kinds[c] |= letter ? BYTE_WORD_START | BYTE_WORD : 0;
        kinds[c] |= digit ? BYTE_DIGIT | BYTE_WORD : 0;
    }
    return kinds;
}();

bool byte_is(unsigned char c, std::uint8_t kind) {
    return (byte_kinds[c] & kind) != 0;
}

bool is_word_start(unsigned char c) {
    return byte_is(c, BYTE_WORD_START);
}

bool is_word_char(unsigned char c) {
    return byte_is(c, BYTE_WORD);
}

bool is_digit(unsigned char c) {
    return byte_is(c, BYTE_DIGIT);
}

// The end of the word that starts at `text[begin]`, a word start.
std::size_t word_end_of(const char* text, std::size_t begin, std::size_t end) {
    std::size_t at = begin + 1;
    while (at < end && is_word_char(static_cast<unsigned char>(text[at]))) {
        ++at;
    }
    return at;
}

// Whether the word `text[0..length)` is `keyword`, a literal: its length is known when this is
// compiled, so the comparison is a few instructions rather than calls.
template <std::size_t size>
bool word_is(const char* text, std::size_t length, const char (&keyword)[size]) {
    return length == size - 1 && std::memcmp(text, keyword, size - 1) == 0;
}

// The keywords that move the nesting or place a line.
enum class keyword : std::uint8_t {
    none,
    if_word,
    else_word,
    do_word,
    for_word,
    while_word,
    switch_word,
    case_word,
    default_word,
    break_word,
    return_word,
    goto_word,
    continue_word,
    extern_word,
    enum_word,
};

// Which keyword a word is, told by its first letter and then compared with the few that start
// with it, so that a word is compared once instead of with every keyword in turn.
keyword keyword_of(const char* word, std::size_t length) {
    auto is = [&](const auto& name, keyword kind) {
        return word_is(word, length, name) ? kind : keyword::none;
    };
    switch (word[0]) {
        case 'b':
            return is("break", keyword::break_word);
        case 'c': {
            keyword kind = is("case", keyword::case_word);
            return kind != keyword::none ? kind : is("continue", keyword::continue_word);
        }
        case 'd': {
            keyword kind = is("do", keyword::do_word);
            return kind != keyword::none ? kind : is("default", keyword::default_word);
        }
        case 'e': {
            keyword kind = is("else", keyword::else_word);
            kind = kind != keyword::none ? kind : is("enum", keyword::enum_word);
            return kind != keyword::none ? kind : is("extern", keyword::extern_word);
        }
        case 'f':
            return is("for", keyword::for_word);
        case 'g':
            return is("goto", keyword::goto_word);
        case 'i':
            return is("if", keyword::if_word);
        case 'r':
            return is("return", keyword::return_word);
        case 's':
            return is("switch", keyword::switch_word);
        case 'w':
            return is("while", keyword::while_word);
        default:
            return keyword::none;
    }
}

// The frame whose indentation statements now take; nullptr at file level or inside a brace
// frame beyond the capacity (whose indentation is that of the last one remembered).
aligned_frame* top_frame(aligned_nest* nest) {
    return nest->frame_count > 0 ? &nest->frames[nest->frame_count - 1] : nullptr;
}

bool top_is_body(const aligned_nest* nest) {
    return nest->frame_overflow == 0 && nest->frame_count > 0 &&
           !nest->frames[nest->frame_count - 1].brace;
}

bool top_is_list(const aligned_nest* nest) {
    return nest->frame_overflow == 0 && nest->frame_count > 0 &&
           nest->frames[nest->frame_count - 1].list;
}

std::int64_t current_indent(aligned_nest* nest) {
    aligned_frame* top = top_frame(nest);
    if (top == nullptr) {
        return 0;
    }
    return top->after_case_block ? top->indent - nest->level_width : top->indent;
}

std::int64_t open_parens(const aligned_nest* nest) {
    return nest->paren_count + nest->paren_overflow;
}

// Open parentheses inside the innermost brace frame: those of the statement under way.
std::int64_t statement_parens(const aligned_nest* nest) {
    std::int64_t base = 0;
    if (nest->frame_overflow == 0 && nest->frame_count > 0) {
        base = nest->frames[nest->frame_count - 1].paren_base;
    }
    return open_parens(nest) - base;
}

void push_frame(aligned_nest* nest, const aligned_frame& frame) {
    if (nest->frame_overflow == 0 && nest->frame_count < ALIGNED_FRAME_CAPACITY) {
        nest->frames[nest->frame_count++] = frame;
    } else if (frame.brace) {
        ++nest->frame_overflow;  // bodies beyond the capacity are not counted
    }
}

// A body without braces of `owner`, opened by a statement that stands at `level`.
void push_body(aligned_nest* nest, frame_owner owner, std::int64_t level) {
    aligned_frame frame{};
    frame.indent = level + nest->level_width;
    frame.opener_indent = level;
    frame.brace_indent = level;
    frame.paren_base =
        static_cast<std::int32_t>(std::min<std::int64_t>(open_parens(nest), 1 << 30));
    frame.owner = owner;
    frame.fresh = true;
    push_frame(nest, frame);
}

void begin_statement(aligned_nest* nest, std::int64_t line_old, std::int64_t line_new) {
    nest->stmt_open = true;
    nest->stmt_old = line_old;
    nest->stmt_new = line_new;
    nest->stmt_level = current_indent(nest);
    nest->stmt_extern = false;
    nest->stmt_enum = false;
    nest->stmt_label = false;
    nest->stmt_case = false;
    nest->stmt_jump = false;
    nest->stmt_header = false;
    nest->stmt_assign = -1;
    nest->stmt_assigns = false;
    nest->header = frame_owner::none;
    if (top_is_body(nest)) {
        nest->frames[nest->frame_count - 1].fresh = false;
    }
    if (nest->frame_count > 0) {
        nest->frames[nest->frame_count - 1].occupied = true;
    }
}

// Closes the bodies without braces that the statement just ended completes. An `else` stops
// at the body of its `if`, a `while` at the body of its `do`: the line then goes where that
// statement stood, kept in `matched_indent` (-1 when nothing matched).
void close_ended_bodies(aligned_nest* nest, line_start next) {
    nest->stmt_ended = false;
    nest->matched_indent = -1;
    while (top_is_body(nest)) {
        aligned_frame closed = nest->frames[--nest->frame_count];
        if ((next == line_start::else_word && closed.owner == frame_owner::if_body) ||
            (next == line_start::while_word && closed.owner == frame_owner::do_body)) {
            nest->matched_indent = closed.opener_indent;
            return;
        }
    }
}

// The frame a `{` opens, from what came before it; `lead_column` is the column of its line when
// it starts the line, else -1.
void open_brace(aligned_nest* nest, std::int64_t lead_column) {
    const bool leads = lead_column >= 0;
    const std::int64_t brace_shift = nest->indent_braces && leads ? nest->level_width : 0;
    if (top_is_body(nest) && nest->frames[nest->frame_count - 1].fresh) {
        // The braces of a control statement's body: the body becomes a brace frame.
        aligned_frame* body = &nest->frames[nest->frame_count - 1];
        body->brace = true;
        body->fresh = false;
        body->brace_indent = body->opener_indent + brace_shift;
        body->indent = body->brace_indent + nest->level_width;
        body->paren_base =
            static_cast<std::int32_t>(std::min<std::int64_t>(open_parens(nest), 1 << 30));
        nest->stmt_open = false;
        return;
    }
    aligned_frame frame{};
    frame.brace = true;
    frame.paren_base =
        static_cast<std::int32_t>(std::min<std::int64_t>(open_parens(nest), 1 << 30));
    std::int64_t base = nest->stmt_open ? nest->stmt_level : current_indent(nest);
    if (leads && nest->stmt_open && nest->last_token == TOKEN_ASSIGN) {
        base = lead_column;  // an initializer's brace, where its line went
    }
    std::int64_t brace = base;
    if (!nest->stmt_open && nest->after_label) {
        base = nest->stmt_new;  // case X: { takes the case's own level
        brace = base + brace_shift;
        frame.case_block = true;
    }
    frame.opener_indent = base;
    frame.brace_indent = brace;
    frame.indent = brace + nest->level_width;
    frame.stmt_old = nest->stmt_old;
    frame.stmt_new = nest->stmt_new;
    frame.stmt_level = nest->stmt_level;
    frame.stmt_enum = nest->stmt_enum;
    frame.stmt_assign = nest->stmt_assign;
    std::uint8_t before = nest->last_token;
    if (!nest->stmt_open) {
        frame.list = top_is_list(nest);
    } else if (nest->stmt_extern && before == TOKEN_STRING) {
        frame.indent = base;  // extern "C" { adds no level
    } else if (before == TOKEN_CLOSE) {
        // A function's or a loop macro's body, or a compound literal inside a call.
        frame.list = statement_parens(nest) > 0;
        frame.resume = frame.list;
    } else if (before == TOKEN_OPEN) {
        frame.resume = true;  // a statement expression
    } else {
        frame.list = nest->stmt_enum || top_is_list(nest) || before != TOKEN_WORD;
        frame.resume = true;
    }
    push_frame(nest, frame);
    nest->stmt_open = false;
}

void close_brace(aligned_nest* nest) {
    if (nest->stmt_ended) {
        close_ended_bodies(nest, line_start::close_brace);
    }
    while (top_is_body(nest)) {
        --nest->frame_count;  // bodies left open by a statement without its end
    }
    nest->header = frame_owner::none;
    if (nest->frame_overflow > 0) {
        --nest->frame_overflow;
        nest->stmt_open = false;
        nest->stmt_ended = true;
        return;
    }
    if (nest->frame_count == 0) {
        return;
    }
    aligned_frame* frame = &nest->frames[nest->frame_count - 1];
    if (nest->paren_overflow > 0 || nest->paren_count > frame->paren_base) {
        nest->paren_overflow = 0;
        nest->paren_count = std::min(nest->paren_count, frame->paren_base);
    }
    if (frame->owner != frame_owner::none) {
        // A control statement's body closed: the statement is complete, and an `else` or the
        // `while` of a `do` may still follow it.
        frame->brace = false;
        nest->stmt_open = false;
        nest->stmt_ended = true;
        return;
    }
    aligned_frame closed = *frame;
    --nest->frame_count;
    if (closed.case_block && closed.brace_indent == closed.opener_indent && nest->frame_count > 0) {
        // After a case's block under the case, the statements of that case stand at the case's
        // level (a block one level in leaves them at their own).
        nest->frames[nest->frame_count - 1].after_case_block = true;
    }
    if (closed.resume) {
        nest->stmt_open = true;
        nest->stmt_old = closed.stmt_old;
        nest->stmt_new = closed.stmt_new;
        nest->stmt_level = closed.stmt_level;
        nest->stmt_enum = closed.stmt_enum;
        nest->stmt_assign = closed.stmt_assign;
        nest->stmt_header = false;
        nest->stmt_extern = false;
        nest->stmt_label = false;
        nest->header = frame_owner::none;
    } else {
        nest->stmt_open = false;
        nest->stmt_ended = true;
    }
}

void open_paren(aligned_nest* nest, std::int64_t align_column, std::int64_t line_indent) {
    if (nest->paren_overflow > 0 || nest->paren_count >= ALIGNED_PAREN_CAPACITY) {
        ++nest->paren_overflow;
        return;
    }
    aligned_paren paren{};
    paren.align_column = align_column;
    paren.line_indent = line_indent;
    if (nest->header != frame_owner::none && statement_parens(nest) == 0) {
        paren.header = nest->header;
        nest->header = frame_owner::none;
        nest->stmt_header = true;
    }
    nest->parens[nest->paren_count++] = paren;
}

void close_paren(aligned_nest* nest) {
    if (statement_parens(nest) <= 0) {
        return;  // unbalanced: nothing of this statement to close
    }
    if (nest->paren_overflow > 0) {
        --nest->paren_overflow;
        return;
    }
    frame_owner header = nest->parens[--nest->paren_count].header;
    if (header != frame_owner::none) {
        nest->stmt_open = false;
        nest->stmt_header = false;
        push_body(nest, header, nest->stmt_level);
    }
}

// The body a control keyword's condition opens; none for any other word.
frame_owner header_of(keyword word) {
    switch (word) {
        case keyword::if_word:
            return frame_owner::if_body;
        case keyword::for_word:
        case keyword::while_word:
            return frame_owner::loop_body;
        case keyword::switch_word:
            return frame_owner::switch_body;
        default:
            return frame_owner::none;
    }
}

bool is_jump(keyword word) {
    return word == keyword::break_word || word == keyword::return_word ||
           word == keyword::goto_word || word == keyword::continue_word;
}

// The effect of a word that comes where no statement is open (`word` says which keyword it
// is, if any): it begins one, or opens the body of an else or do.
void take_word(aligned_nest* nest, keyword word, std::int64_t line_old, std::int64_t line_new) {
    if (word == keyword::else_word) {
        std::int64_t level =
            nest->matched_indent >= 0 ? nest->matched_indent : current_indent(nest);
        nest->matched_indent = -1;
        push_body(nest, frame_owner::else_body, level);
        return;
    }
    if (word == keyword::do_word) {
        push_body(nest, frame_owner::do_body, current_indent(nest));
        return;
    }
    frame_owner header = header_of(word);
    std::int64_t else_level = -1;
    if (header == frame_owner::if_body && top_is_body(nest)) {
        aligned_frame* top = &nest->frames[nest->frame_count - 1];
        if (top->fresh && top->owner == frame_owner::else_body) {
            // else if: the `if` takes the place of the else's body, at the else's level.
            else_level = top->opener_indent;
            --nest->frame_count;
        }
    }
    begin_statement(nest, line_old, line_new);
    nest->stmt_jump = is_jump(word);
    if (else_level >= 0) {
        nest->stmt_level = else_level;
    }
    nest->header = header;
    if (word == keyword::case_word || word == keyword::default_word) {
        nest->stmt_label = true;
        nest->stmt_case = true;
        aligned_frame* top = top_frame(nest);
        if (top != nullptr) {
            top->after_case_block = false;
        }
    } else if (word == keyword::extern_word) {
        nest->stmt_extern = true;
    } else if (word == keyword::enum_word) {
        nest->stmt_enum = true;
    }
}

// Scanning one line's text, from `begin` to `end`, where `begin` is written at column
// `line_new` (and stood at `line_old`).
struct line_scan {
    aligned_state* state;
    const char* text;
    std::size_t begin;
    std::size_t end;
    std::int64_t line_old;
    std::int64_t line_new;
    bool structure;  // tokens move the nesting (not in a preprocessor line)
    // The new column of the byte at `column_byte`, advanced as the scan goes.
    std::size_t column_byte;
    std::int64_t column;
    // The first tab at or after `column_byte` (`end` when there is none), found when needed.
    std::size_t next_tab = TAB_NOT_SOUGHT;
    // The line's first word as the placing of the line read it: where it ends (0 when the line
    // does not start with a word) and which keyword it is, so that the scan need not read it
    // again.
    std::size_t first_word_end = 0;
    keyword first_word = keyword::none;
    // The lowest place in the stack of a parenthesis opened on this line: those from it up hold
    // the byte after which their lines align until the line's end sets their columns.
    std::int32_t first_opened = ALIGNED_PAREN_CAPACITY;
    // Where the scan stops in the line from `window_start` on, 64 bytes of it (SIZE_MAX: not yet
    // sorted).
    std::size_t window_start = SIZE_MAX;
    event_window window{0, 0};
};

// The new column of the byte at `at`, which is at or after the one asked for before and no
// further than the text's end. Between tabs each byte is a column, so the count goes from one
// tab to the next rather than byte by byte.
std::int64_t column_of(line_scan* scan, std::size_t at) {
    while (scan->column_byte < at) {
        if (scan->next_tab == TAB_NOT_SOUGHT || scan->next_tab < scan->column_byte) {
            const void* tab = std::memchr(scan->text + scan->column_byte, '\t',
                                          scan->end - std::min(scan->end, scan->column_byte));
            scan->next_tab =
                tab != nullptr
                    ? static_cast<std::size_t>(static_cast<const char*>(tab) - scan->text)
                    : scan->end;
        }
        std::size_t stop = std::min(at, scan->next_tab);
        scan->column += static_cast<std::int64_t>(stop - scan->column_byte);
        scan->column_byte = stop;
        if (stop < at) {  // a tab before `at`
            scan->column = (scan->column / scan->state->tab_width + 1) * scan->state->tab_width;
            ++scan->column_byte;
        }
    }
    return scan->column;
}

// Scans a string or character literal from just after its opening quote; gives where the scan
// goes on. A string that reaches the line's end right after a backslash goes on to the next line.
std::size_t skip_literal(line_scan* scan, std::size_t at, char quote) {
    while (at < scan->end) {
        char c = scan->text[at];
        if (c == '\\') {
            if (at + 1 >= scan->end) {
                scan->state->in_string = quote == '"';
                return scan->end;
            }
            at += 2;
        } else if (c == quote) {
            return at + 1;
        } else {
            ++at;
        }
    }
    return scan->end;  // unclosed: the literal ends with the line
}

// Gives where the scan goes on after a block comment whose text starts at `at`. The `*/` is
// sought from its `/`: the lines of a comment are full of stars and hold few slashes.
std::size_t skip_comment(line_scan* scan, std::size_t at) {
    std::size_t from = at + 1;  // a `/` at `at` has no star of the comment before it
    while (from < scan->end) {
        const void* slash = std::memchr(scan->text + from, '/', scan->end - from);
        if (slash == nullptr) {
            break;
        }
        std::size_t found = static_cast<std::size_t>(static_cast<const char*>(slash) - scan->text);
        if (scan->text[found - 1] == '*') {
            scan->state->in_comment = false;
            return found + 1;
        }
        from = found + 1;
    }
    return scan->end;
}

// Scans a block comment that opens at `at`; gives where the scan goes on. A comment left open
// at the line's end keeps where its `/*` stands, and where its text starts, for its next lines.
std::size_t open_comment(line_scan* scan, std::size_t at) {
    aligned_state* state = scan->state;
    state->in_comment = true;
    std::size_t next = skip_comment(scan, at + 2);
    if (state->in_comment) {
        // Only a comment that goes on to the next lines needs its columns; nothing on this line
        // after it asks for a column before them.
        std::int64_t opener = column_of(scan, at);
        std::size_t text = at + 2;
        while (text < scan->end && (scan->text[text] == ' ' || scan->text[text] == '\t')) {
            ++text;
        }
        state->comment_text = text < scan->end ? column_of(scan, text) - opener : 0;
        state->comment_column = opener;
        state->comment_shift = scan->line_new - scan->line_old;
        state->comment_column_old = opener + scan->line_old - scan->line_new;
        state->comment_form = comment_layout::undecided;
        state->comment_heading = false;
        state->comment_parens = 0;
        state->comment_synopsis = false;
        state->comment_text_lines = false;
        state->comment_star_lines = false;
    }
    return next;
}

std::size_t skip_number(line_scan* scan, std::size_t at) {
    while (at < scan->end) {
        unsigned char c = static_cast<unsigned char>(scan->text[at]);
        if (is_word_char(c) || c == '.' || c == '\'') {
            ++at;
        } else if ((c == '+' || c == '-') &&
                   (scan->text[at - 1] == 'e' || scan->text[at - 1] == 'E' ||
                    scan->text[at - 1] == 'p' || scan->text[at - 1] == 'P')) {
            ++at;
        } else {
            break;
        }
    }
    return at;
}

// The lines of a statement's value, after its `=` or `return` that ends at `at`, align where
// the value starts, or stand one level in when it starts on the next line.
void align_after(line_scan* scan, std::size_t at) {
    while (at < scan->end && (scan->text[at] == ' ' || scan->text[at] == '\t')) {
        ++at;
    }
    aligned_nest* nest = &scan->state->nest;
    if (at >= scan->end) {
        nest->stmt_assign = scan->line_new + nest->level_width;
        return;
    }
    std::int64_t column = column_of(scan, at);
    nest->stmt_assign = column - scan->line_new <= MAX_ALIGN_OFFSET ? column : -1;
}

// A token other than a word, string or parenthesis: what it does to the statement.
void take_mark(line_scan* scan, char c, std::size_t at) {
    aligned_nest* nest = &scan->state->nest;
    std::uint8_t token = TOKEN_OTHER;
    switch (c) {
        case ';':
            if (statement_parens(nest) <= 0) {
                nest->stmt_open = false;
                nest->stmt_ended = true;
                nest->header = frame_owner::none;
                if (top_is_body(nest)) {
                    nest->frames[nest->frame_count - 1].fresh = false;
                }
            }
            break;
        case ',':
            token = TOKEN_COMMA;
            if (statement_parens(nest) <= 0 && top_is_list(nest)) {
                nest->stmt_open = false;
            }
            break;
        case ':':
            if (at + 1 < scan->end && scan->text[at + 1] == ':') {
                break;
            }
            if (nest->stmt_label && statement_parens(nest) <= 0) {
                nest->stmt_open = false;
                nest->last_token = TOKEN_OTHER;
                nest->after_label = true;
                return;
            }
            break;
        case '=': {
            char before = at > scan->begin ? scan->text[at - 1] : ' ';
            char after = at + 1 < scan->end ? scan->text[at + 1] : ' ';
            // `<=` and `>=` compare; `<<=` and `>>=` assign, as `+=` does.
            const bool angle = before == '<' || before == '>';
            const bool shift_assigns =
                angle && at >= scan->begin + 2 && scan->text[at - 2] == before;
            bool compares =
                after == '=' || before == '=' || before == '!' || (angle && !shift_assigns);
            token = compares ? TOKEN_OTHER : TOKEN_ASSIGN;
            if (!compares && statement_parens(nest) <= 0 && nest->stmt_open) {
                nest->stmt_assigns = true;
                align_after(scan, at + 1);
            }
            break;
        }
        case '*':
            token = TOKEN_STAR;
            break;
        default:
            break;
    }
    if (c != ';' && c != ',' && !nest->stmt_open && c != ':') {
        begin_statement(nest, scan->line_old, scan->line_new);
    }
    nest->last_token = token;
}

// A word token at `at`: what it does to the statement; gives where the scan goes on.
std::size_t take_word_token(line_scan* scan, std::size_t at) {
    aligned_nest* nest = &scan->state->nest;
    const bool first = at == scan->begin && scan->first_word_end != 0;
    std::size_t end = first ? scan->first_word_end : word_end_of(scan->text, at, scan->end);
    if (nest->stmt_open) {
        // Inside a statement only `enum` matters.
        nest->stmt_enum = nest->stmt_enum || word_is(scan->text + at, end - at, "enum");
    } else {
        keyword word = first ? scan->first_word : keyword_of(scan->text + at, end - at);
        take_word(nest, word, scan->line_old, scan->line_new);
        if (word == keyword::return_word) {
            align_after(scan, end);  // a returned value's lines go on under it
        }
    }
    nest->last_token = TOKEN_WORD;
    return end;
}

// A token that is no word or number at `at`; gives where the scan goes on.
std::size_t take_punctuation(line_scan* scan, std::size_t at, bool* paren_just_opened) {
    aligned_nest* nest = &scan->state->nest;
    char c = scan->text[at];
    switch (c) {
        case '"':
        case '\'':
            if (!nest->stmt_open) {
                begin_statement(nest, scan->line_old, scan->line_new);
            }
            nest->last_token = TOKEN_STRING;
            return skip_literal(scan, at + 1, c);
        case '(':
        case '[':
            if (!nest->stmt_open) {
                begin_statement(nest, scan->line_old, scan->line_new);
            }
            {
                // Its column is worked out at the line's end, and only if it is still open then.
                const std::int32_t index = nest->paren_count;
                open_paren(nest, static_cast<std::int64_t>(at), scan->line_new);
                if (nest->paren_count > index) {
                    scan->first_opened = std::min(scan->first_opened, index);
                }
            }
            *paren_just_opened = true;
            nest->last_token = TOKEN_OPEN;
            break;
        case ')':
        case ']':
            close_paren(nest);
            nest->last_token = TOKEN_CLOSE;
            break;
        case '{':
            open_brace(nest, at == scan->begin ? scan->line_new : -1);
            nest->after_label = false;
            nest->last_token = TOKEN_OTHER;
            break;
        case '}':
            close_brace(nest);
            nest->last_token = TOKEN_OTHER;
            break;
        default:
            take_mark(scan, c, at);
            break;
    }
    return at + 1;
}

// Something follows the parenthesis just opened.
void note_paren_content(aligned_nest* nest) {
    if (nest->paren_overflow == 0 && nest->paren_count > 0) {
        nest->parens[nest->paren_count - 1].has_content = true;
    }
}

// A token of code at `at` (not whitespace, nor a comment): what it does to the nesting and the
// statement; gives where the scan goes on.
std::size_t take_token(line_scan* scan, std::size_t at, bool* paren_just_opened) {
    aligned_nest* nest = &scan->state->nest;
    unsigned char c = static_cast<unsigned char>(scan->text[at]);
    // Most tokens come with none of these three pending; one test sees that.
    if (nest->stmt_ended | *paren_just_opened | nest->after_label) {
        if (nest->stmt_ended && c != ';') {
            close_ended_bodies(nest, line_start::other);
        }
        if (*paren_just_opened) {
            note_paren_content(nest);
        }
        *paren_just_opened = false;
        if (nest->after_label && c != '{') {
            nest->after_label = false;
        }
    }
    if (is_word_start(c)) {
        return take_word_token(scan, at);
    }
    if (is_digit(c) || (c == '.' && at + 1 < scan->end &&
                        is_digit(static_cast<unsigned char>(scan->text[at + 1])))) {
        if (!nest->stmt_open) {
            begin_statement(nest, scan->line_old, scan->line_new);
        }
        nest->last_token = TOKEN_OTHER;
        return skip_number(scan, at + 1);
    }
    return take_punctuation(scan, at, paren_just_opened);
}

// Goes on with a comment or string left open by the line before; gives where the scan goes on.
// Once both are closed, only a comment or literal opened on this line opens them again, and
// one left open then runs to the line's end.
std::size_t resume_open(line_scan* scan, std::size_t at) {
    aligned_state* state = scan->state;
    while (at < scan->end && (state->in_comment || state->in_string)) {
        if (state->in_comment) {
            at = skip_comment(scan, at);
        } else {
            state->in_string = false;
            at = skip_literal(scan, at, '"');
        }
    }
    return at;
}

// Whether the scan may pass over the tokens up to the next byte that moves anything: inside a
// statement, with no token awaited, words, numbers and operators only leave their kind behind.
bool may_skip(const aligned_nest* nest, bool paren_just_opened) {
    return nest->stmt_open & !nest->stmt_ended & !paren_just_opened & !nest->after_label;
}

// Whether one of the `m` letters at `m_letters` (bit i: byte `at + i`) ends `enum` that lies
// wholly in the bytes passed from `from` on.
bool ends_enum(const line_scan* scan, std::size_t from, std::size_t at, std::uint64_t m_letters) {
    for (; m_letters != 0; m_letters &= m_letters - 1) {
        const std::size_t m = at + static_cast<unsigned>(__builtin_ctzll(m_letters));
        if (m >= from + 3 && std::memcmp(scan->text + m - 3, "enu", 3) == 0) {
            return true;
        }
    }
    return false;
}

// The first byte at or after `at` that the scan stops at, or the line's end. `holds_enum` is set
// when the bytes passed hold `enum`, which only taking the tokens one by one can tell from the
// end of a longer word.
std::size_t next_event(line_scan* scan, std::size_t at, bool* holds_enum) {
    const std::size_t from = at;
    while (at < scan->end) {
        if (at < scan->window_start || at - scan->window_start >= 64) {
            scan->window = find_events(scan->text + at, scan->end - at);
            scan->window_start = at;
        }
        const unsigned shift = static_cast<unsigned>(at - scan->window_start);
        const std::uint64_t stops = scan->window.stops >> shift;
        std::uint64_t m_letters = scan->window.m_letters >> shift;
        if (stops != 0) {
            m_letters &= (stops & (~stops + 1)) - 1;  // those before the stop
        }
        if (m_letters != 0 && ends_enum(scan, from, at, m_letters)) {
            *holds_enum = true;
        }
        if (stops != 0) {
            // Only bytes of the line have bits: the stop lies before its end.
            return std::min(scan->end, at + static_cast<unsigned>(__builtin_ctzll(stops)));
        }
        at = scan->window_start + 64;
    }
    return scan->end;
}

// The kind of the last token in `text[from..to)`, which begins at a token's start and holds no
// byte that moves anything; TOKEN_NONE when it holds only whitespace; TOKEN_UNSURE when a word
// there may be the end of a number (1.e5, 0x1p+f).
std::uint8_t last_kind_in(const line_scan* scan, std::size_t from, std::size_t to) {
    const char* text = scan->text;
    while (to > from && byte_is(static_cast<unsigned char>(text[to - 1]), BYTE_SPACE)) {
        --to;
    }
    if (to == from) {
        return TOKEN_NONE;
    }
    if (!is_word_char(static_cast<unsigned char>(text[to - 1]))) {
        return TOKEN_OTHER;  // an operator, or the end of a number
    }
    std::size_t start = to - 1;
    while (start > from && is_word_char(static_cast<unsigned char>(text[start - 1]))) {
        --start;
    }
    if (is_digit(static_cast<unsigned char>(text[start]))) {
        return TOKEN_OTHER;  // a number
    }
    const char before = start > from ? text[start - 1] : ' ';
    return before == '.' || before == '+' || before == '-' ? TOKEN_UNSURE : TOKEN_WORD;
}

// A line of code: its tokens move the nesting and the statement; those that cannot are passed
// over.
void scan_code(line_scan* scan, std::size_t at) {
    bool paren_just_opened = false;
    aligned_nest* nest = &scan->state->nest;
    // Tokens before this are taken one at a time.
    std::size_t exact_until = scan->state->exact_scan ? scan->end : 0;
    while (at < scan->end) {
        if (paren_just_opened && at >= exact_until) {
            // The token after an opening parenthesis shows it holds something; any token but a
            // comment, so the scan need not take that token by itself.
            while (at < scan->end &&
                   byte_is(static_cast<unsigned char>(scan->text[at]), BYTE_SPACE)) {
                ++at;
            }
            if (at == scan->end) {
                break;
            }
            if (scan->text[at] != '/') {
                note_paren_content(nest);
                paren_just_opened = false;
            }
        }
        if (at >= exact_until && may_skip(nest, paren_just_opened)) {
            bool holds_enum = false;
            const std::size_t next = next_event(scan, at, &holds_enum);
            if (holds_enum) {
                exact_until = next;  // perhaps `enum`: the tokens say
            } else if (next > at && next < scan->end && scan->text[next] == '\'' &&
                       !byte_is(static_cast<unsigned char>(scan->text[next - 1]), BYTE_SPACE)) {
                // A quote right after a token may be a digit separator inside a number.
                exact_until = next + 1;
            } else {
                // What reads the last token's kind: a brace, the next line, or the code after a
                // comment.
                const bool read =
                    next == scan->end || scan->text[next] == '{' || scan->text[next] == '/';
                const std::uint8_t kind =
                    read ? last_kind_in(scan, at, next) : std::uint8_t{TOKEN_NONE};
                if (kind == TOKEN_UNSURE) {
                    exact_until = next;  // the tokens say
                    continue;
                }
                nest->last_token = kind != TOKEN_NONE ? kind : nest->last_token;
                at = next;
                if (at == scan->end) {
                    return;
                }
            }
        }
        unsigned char c = static_cast<unsigned char>(scan->text[at]);
        if (byte_is(c, BYTE_SPACE)) {
            ++at;
            continue;
        }
        if (c == '/' && at + 1 < scan->end) {
            if (scan->text[at + 1] == '*') {
                at = open_comment(scan, at);
                continue;
            }
            if (scan->text[at + 1] == '/') {
                return;
            }
        }
        at = take_token(scan, at, &paren_just_opened);
    }
}

// A preprocessor line: only its comments and literals matter, so the scan goes from one byte
// that may open them to the next, found 64 bytes at a time.
void scan_lexical(line_scan* scan, std::size_t at) {
    while (at < scan->end) {
        const std::uint64_t lexical = find_lexical(scan->text + at, scan->end - at);
        if (lexical == 0) {
            at += 64;  // or past the end: only bytes of the line have bits
            continue;
        }
        at += static_cast<unsigned>(__builtin_ctzll(lexical));
        const char c = scan->text[at];
        if (c != '/') {
            at = skip_literal(scan, at + 1, c);
        } else if (at + 1 < scan->end && scan->text[at + 1] == '*') {
            at = open_comment(scan, at);
        } else if (at + 1 < scan->end && scan->text[at + 1] == '/') {
            return;
        } else {
            ++at;
        }
    }
}

// The new column of the byte at `at`, wherever the columns asked for before were.
std::int64_t column_anywhere(line_scan* scan, std::size_t at) {
    if (at < scan->column_byte) {
        scan->column_byte = scan->begin;
        scan->column = scan->line_new;
        scan->next_tab = TAB_NOT_SOUGHT;
    }
    return column_of(scan, at);
}

// Sets the columns of the parentheses opened on this line and still open: most close on the
// line that opens them, and their columns are never asked for.
void settle_paren_columns(line_scan* scan) {
    aligned_nest* nest = &scan->state->nest;
    for (std::int32_t index = scan->first_opened; index < nest->paren_count; ++index) {
        aligned_paren* paren = &nest->parens[index];
        paren->align_column =
            column_anywhere(scan, static_cast<std::size_t>(paren->align_column)) + 1;
    }
}

void scan_line(line_scan* scan) {
    std::size_t at = resume_open(scan, scan->begin);
    if (scan->structure) {
        scan_code(scan, at);
        settle_paren_columns(scan);
    } else {
        scan_lexical(scan, at);
    }
    aligned_nest* nest = &scan->state->nest;
    if (!nest->stmt_case) {
        nest->after_label = false;  // a block after a goto label opens on the label's line
    }
}

// A line taken apart: its leading whitespace, its text with trailing whitespace dropped, and
// its line end.
struct line_parts {
    std::size_t lead;      // bytes of leading spaces and tabs
    std::size_t text_end;  // the end of the text, trailing spaces, tabs and CRs dropped
    std::size_t body_end;  // the end of the line before its line end
    std::size_t length;    // the whole line's, its line end included
    bool crlf;
    bool spaces_lead;  // the leading whitespace is spaces alone
    std::int64_t old_indent;
};

line_parts split_line(const char* line, std::size_t length, std::int64_t tab_width) {
    line_parts parts{};
    parts.length = length;
    parts.body_end = length;
    if (parts.body_end > 0 && line[parts.body_end - 1] == '\n') {
        --parts.body_end;
        if (parts.body_end > 0 && line[parts.body_end - 1] == '\r') {
            --parts.body_end;
            parts.crlf = true;
        }
    }
    // The leading whitespace and its width (a tab to the next multiple of the tab width), in one
    // pass; the column within the tab stop is counted along, so that a tab costs no division.
    std::size_t lead = 0;
    std::int64_t width = 0;
    std::int64_t past_stop = 0;
    bool tabs = false;
    for (; lead < parts.body_end; ++lead) {
        if (line[lead] == ' ') {
            ++width;
            past_stop = past_stop + 1 == tab_width ? 0 : past_stop + 1;
        } else if (line[lead] == '\t') {
            width += tab_width - past_stop;
            past_stop = 0;
            tabs = true;
        } else {
            break;
        }
    }
    std::size_t text_end = parts.body_end;
    while (text_end > lead && (line[text_end - 1] == ' ' || line[text_end - 1] == '\t' ||
                               line[text_end - 1] == '\r')) {
        --text_end;
    }
    parts.lead = lead;
    parts.text_end = text_end;
    parts.old_indent = width;
    parts.spaces_lead = !tabs;
    return parts;
}

void put_line_end(text_sink* out, const line_parts& parts) {
    if (parts.crlf) {
        sink_put(out, "\r\n", 2);
    } else {
        sink_put(out, "\n", 1);
    }
}

// Writes `indent` columns of indentation: spaces (with `use_tabs`, a tab for every tab width of
// them first), or with a tab a level, a tab for each level up to the line's level
// (`level_column`) and spaces for the alignment past it, so that the alignment holds at any tab
// width.
void put_indentation(text_sink* out, const aligned_state* state, std::int64_t indent,
                     std::int64_t level_column) {
    if (!state->indent_tabs && !state->use_tabs) {
        sink_put_spaces(out, indent);
        return;
    }
    const std::int64_t tabs =
        (state->indent_tabs ? std::min(indent, level_column) : indent) / state->tab_width;
    sink_put_repeated(out, '\t', tabs);
    sink_put_spaces(out, indent - tabs * state->tab_width);
}

// Writes a line that is not blank: `indent` columns (see put_indentation), or its own leading
// whitespace when `lead_as_written` (or when that is the same spaces), then its text and its
// line end. Where the line as read already holds them in a row, they go out as one piece.
void put_line(text_sink* out, aligned_state* state, const char* line, const line_parts& parts,
              std::int64_t indent, bool lead_as_written) {
    std::size_t from = 0;  // the first byte that goes out as read
    const bool spaces_due = !state->indent_tabs && !(state->use_tabs && indent >= state->tab_width);
    const bool same_spaces = spaces_due && parts.spaces_lead && indent == parts.old_indent;
    const bool same_width = state->keep_mixed_indent && indent == parts.old_indent;
    if (!lead_as_written && !same_spaces && !same_width) {
        put_indentation(out, state, indent, current_indent(&state->nest));
        from = parts.lead;
    }
    if (parts.text_end == parts.body_end && parts.body_end < parts.length) {
        sink_put(out, line + from, parts.length - from);  // the line end as read is the one due
        return;
    }
    sink_put(out, line + from, parts.text_end - from);
    put_line_end(out, parts);
}

void add_evidence(aligned_state* state, bool agrees) {
    state->trust =
        agrees ? std::min(state->trust + 1, TRUST_LIMIT) : std::max(state->trust - 1, -TRUST_LIMIT);
}

// Whether a line whose offset from the line it goes on from is `offset` keeps that offset:
// while the text has shown its indentation right, or, before it has shown anything, where
// the offset was not evidently stripped.
bool keeps_offset(const aligned_state* state, std::int64_t offset) {
    return state->trust > 0 || (state->trust == 0 && offset > 0);
}

// What the first token of a text says about where its line goes.
line_start classify_start(const aligned_nest* nest, const char* text, std::size_t begin,
                          std::size_t end, std::size_t* first_word_end, keyword* first_word) {
    char c = text[begin];
    if (c == '}') {
        return line_start::close_brace;
    }
    if (c == '{') {
        return line_start::open_brace;
    }
    if (c == '/' && begin + 1 < end && (text[begin + 1] == '*' || text[begin + 1] == '/')) {
        return line_start::comment;
    }
    if (!is_word_start(static_cast<unsigned char>(c))) {
        return line_start::other;
    }
    std::size_t word_end = word_end_of(text, begin, end);
    keyword word = keyword_of(text + begin, word_end - begin);
    *first_word_end = word_end;
    *first_word = word;
    if (word == keyword::else_word) {
        return line_start::else_word;
    }
    if (word == keyword::while_word) {
        return line_start::while_word;
    }
    if (word == keyword::case_word || word == keyword::default_word) {
        return line_start::case_label;
    }
    std::size_t after = word_end;
    while (after < end && (text[after] == ' ' || text[after] == '\t')) {
        ++after;
    }
    bool colon = after < end && text[after] == ':' && (after + 1 >= end || text[after + 1] != ':');
    if (colon && !top_is_list(nest)) {
        return line_start::label;
    }
    return line_start::other;
}

// Where a continuation line goes when its own offset is not to be kept: after the innermost
// open parenthesis (one level in from its line when nothing followed it there, two when it
// stands too far right), after the
// statement's `=`, or under the statement's start. The line's text is `text[0..length)`.
std::int64_t continuation_column(const aligned_nest* nest, const char* text, std::size_t length) {
    bool assign_first = text[0] == '=' && (length < 2 || text[1] != '=');
    std::int64_t column = -1;
    std::int32_t base = nest->frame_count > 0 && nest->frame_overflow == 0
                            ? nest->frames[nest->frame_count - 1].paren_base
                            : 0;
    for (std::int32_t index = nest->paren_count; index > base && column < 0; --index) {
        const aligned_paren& paren = nest->parens[index - 1];
        if (!paren.has_content) {
            column = paren.line_indent + nest->level_width;
        } else if (paren.align_column - paren.line_indent <= MAX_ALIGN_OFFSET) {
            // A line that closes the parenthesis stands under it.
            bool closes = text[0] == ')' && index == nest->paren_count;
            column = closes ? paren.align_column - 1 : paren.align_column;
        } else {
            column = paren.line_indent + 2 * nest->level_width;
        }
    }
    if (column < 0) {
        column = nest->stmt_assign;
    }
    if (column < 0) {
        // Outside parentheses a line goes on under the statement's start, but the value of an
        // assignment that begins a line stands one level in.
        column = assign_first ? nest->stmt_new + nest->level_width : nest->stmt_new;
    }
    if (nest->stmt_header) {
        // A condition's lines stand at least two levels in, clear of its body.
        column = std::max(column, nest->stmt_new + 2 * nest->level_width);
    }
    return column;
}

// The new indentation of a code line (one that is not in a comment, string or directive).
std::int64_t code_indent(aligned_state* state, const char* text, const line_parts& parts,
                         bool* statement_start, line_scan* scan) {
    aligned_nest* nest = &state->nest;
    line_start start = classify_start(nest, text, parts.lead, parts.text_end, &scan->first_word_end,
                                      &scan->first_word);
    *statement_start = false;
    if (start != line_start::comment && nest->stmt_ended) {
        close_ended_bodies(nest, start);
    }
    bool at_statement_level = statement_parens(nest) <= 0;
    if (start == line_start::close_brace && at_statement_level) {
        if (nest->stmt_ended) {
            close_ended_bodies(nest, start);
        }
        // The `}` goes where the line that opened its frame went.
        std::int64_t frames = nest->frame_count;
        while (frames > 0 && !nest->frames[frames - 1].brace && nest->frame_overflow == 0) {
            --frames;
        }
        *statement_start = true;
        if (nest->frame_overflow > 0) {
            return current_indent(nest);
        }
        return frames > 0 ? nest->frames[frames - 1].brace_indent : 0;
    }
    if (nest->stmt_open && at_statement_level && !nest->stmt_header && !nest->stmt_assigns &&
        (nest->last_token == TOKEN_WORD || nest->last_token == TOKEN_CLOSE) &&
        is_word_start(static_cast<unsigned char>(text[parts.lead])) && !top_is_list(nest)) {
        // A word after a word or a closing parenthesis at a line's end: the line before was a
        // macro used as a statement without a semicolon, or a type on a line of its own.
        nest->stmt_open = false;
        nest->stmt_ended = true;
        close_ended_bodies(nest, start);
    }
    if (nest->stmt_open) {
        if (start == line_start::open_brace && at_statement_level) {
            *statement_start = true;
            // An initializer's brace on a line of its own stays where a trusted text put it
            // (some layouts set it a level in), and its elements go in from there.
            const std::int64_t offset = parts.old_indent - nest->stmt_old;
            if (nest->last_token == TOKEN_ASSIGN && offset > 0 && offset <= MAX_ALIGN_OFFSET &&
                keeps_offset(state, offset)) {
                return parts.old_indent + nest->stmt_new - nest->stmt_old;
            }
            return nest->stmt_level;
        }
        std::int64_t offset = parts.old_indent - nest->stmt_old;
        if (keeps_offset(state, offset)) {
            return std::max<std::int64_t>(0, parts.old_indent + nest->stmt_new - nest->stmt_old);
        }
        return continuation_column(nest, text + parts.lead, parts.text_end - parts.lead);
    }
    if (start == line_start::comment) {
        // A comment goes where the next statement would, the bodies a finished statement
        // completes already closed (without closing them: an else may still follow).
        std::int64_t indent = current_indent(nest);
        std::int32_t index = nest->frame_count;
        if (nest->stmt_ended) {
            for (; index > 0; --index) {
                if (nest->frames[index - 1].brace || nest->frame_overflow > 0) {
                    break;
                }
                indent = index > 1 ? nest->frames[index - 2].indent : 0;
            }
        }
        // Inside a switch, a comment about the case that follows it stands at the level of the
        // case labels: one that stood there while the text can be trusted, else one before the
        // first case, after the statement that leaves a case or that says the case falls
        // through.
        bool in_switch = index > 0 && nest->frame_overflow == 0 &&
                         nest->frames[index - 1].owner == frame_owner::switch_body;
        if (!in_switch) {
            return indent;
        }
        bool before_case = state->trust > 0 ? parts.old_indent == indent - nest->level_width
                                            : !nest->frames[index - 1].occupied ||
                                                  (nest->stmt_jump && nest->stmt_level == indent) ||
                                                  says_fall_through(text + parts.lead,
                                                                    parts.text_end - parts.lead);
        return before_case ? indent - nest->level_width : indent;
    }
    *statement_start = true;
    if ((start == line_start::else_word || start == line_start::while_word) &&
        nest->matched_indent >= 0) {
        return nest->matched_indent;
    }
    const std::int64_t brace_shift = nest->indent_braces ? nest->level_width : 0;
    if (start == line_start::open_brace && nest->after_label && nest->stmt_case) {
        // A case's block, under the case (comments between them).
        return nest->stmt_new + brace_shift;
    }
    if (start == line_start::open_brace && top_is_body(nest) &&
        nest->frames[nest->frame_count - 1].fresh) {
        return nest->frames[nest->frame_count - 1].opener_indent + brace_shift;
    }
    if (start == line_start::case_label) {
        aligned_frame* top = top_frame(nest);
        if (top != nullptr && nest->frame_overflow == 0) {
            return std::max<std::int64_t>(0, top->indent - nest->level_width);
        }
        return std::max<std::int64_t>(0, current_indent(nest) - nest->level_width);
    }
    if (start == line_start::label) {
        nest->stmt_open = false;
        begin_statement(nest, parts.old_indent, 0);
        nest->stmt_label = true;
        return 0;
    }
    return current_indent(nest);
}

// Copies the nesting `from` into `to`: its fields whole, of its stacks only the entries in use
// (an #if in a header copies it often, and the stacks are most of its size).
void copy_nest(aligned_nest* to, const aligned_nest& from) {
    static_assert(std::is_standard_layout_v<aligned_nest>);
    constexpr std::size_t fields = offsetof(aligned_nest, frames);
    static_assert(offsetof(aligned_nest, parens) > fields, "the stacks come after the fields");
    std::memcpy(static_cast<void*>(to), static_cast<const void*>(&from), fields);
    std::copy_n(from.frames, std::clamp(from.frame_count, 0, ALIGNED_FRAME_CAPACITY), to->frames);
    std::copy_n(from.parens, std::clamp(from.paren_count, 0, ALIGNED_PAREN_CAPACITY), to->parens);
}

// The directive named at `text[at..end)`, just after its `#`: its effect on the saved nesting.
void take_directive(aligned_state* state, const char* text, std::size_t at, std::size_t end) {
    while (at < end && (text[at] == ' ' || text[at] == '\t')) {
        ++at;
    }
    // Only directives whose names start with `if` or `e` move the saved nesting: the others
    // (#define, #include...) are told by their first letters, without reading their names.
    const char* word = text + at;
    const bool starts_if = end - at >= 2 && word[0] == 'i' && word[1] == 'f';
    if (!starts_if && (at == end || word[0] != 'e')) {
        return;
    }
    const std::size_t length = word_end_of(text, at, end) - at;
    if (starts_if) {  // if, ifdef, ifndef
        if (state->branch_overflow > 0 || state->branch_count >= ALIGNED_BRANCH_CAPACITY) {
            ++state->branch_overflow;
        } else {
            copy_nest(&state->branches[state->branch_count++], state->nest);
        }
    } else if ((length >= 4 && std::memcmp(word, "elif", 4) == 0) ||
               word_is(word, length, "else")) {
        if (state->branch_overflow == 0 && state->branch_count > 0) {
            copy_nest(&state->nest, state->branches[state->branch_count - 1]);
        }
    } else if (word_is(word, length, "endif")) {
        if (state->branch_overflow > 0) {
            --state->branch_overflow;
        } else if (state->branch_count > 0) {
            --state->branch_count;
        }
    }
}

void scan_lexically(aligned_state* state, const char* line, const line_parts& parts,
                    std::size_t begin, std::int64_t line_new) {
    line_scan scan{state,    line,  begin,      parts.text_end, parts.old_indent,
                   line_new, false, parts.lead, line_new};
    scan_line(&scan);
}

// A line inside a string continued with a backslash: data, written as it is.
void string_data_line(aligned_state* state, const char* line, std::size_t length,
                      const line_parts& parts, text_sink* out) {
    sink_put(out, line, length);
    if (length == 0 || line[length - 1] != '\n') {
        sink_put(out, "\n", 1);
    }
    bool directive = state->in_directive;
    line_scan scan{state, line, 0, parts.text_end, 0, 0, !directive, 0, 0};
    scan_line(&scan);
    state->in_directive =
        directive && parts.text_end > parts.lead && line[parts.text_end - 1] == '\\';
}

// Where a continuation line of a directive goes: where it stands while the text is trusted
// (or, before any evidence, where the directive's first such line was not evidently
// stripped), else where the directive's own layout puts it.
std::int64_t directive_continuation(aligned_state* state, const char* text, std::size_t length,
                                    const line_parts& parts) {
    if (state->macro_form == comment_layout::undecided) {
        bool keep = state->trust > 0 || (state->trust == 0 && parts.old_indent > 0);
        state->macro_form = keep ? comment_layout::kept : comment_layout::rebuilt;
    }
    if (state->macro_form == comment_layout::kept) {
        return parts.old_indent;  // the directive's layout is not needed
    }
    std::int64_t indent = macro_indent(&state->macro, text, length);
    if (text[length - 1] == '\\') {
        macro_take(&state->macro, text, length, indent);  // for the lines after this one
    }
    return indent;
}

void directive_line(aligned_state* state, const char* line, const line_parts& parts,
                    text_sink* out) {
    const char* text = line + parts.lead;
    std::size_t length = parts.text_end - parts.lead;
    std::int64_t line_new;
    if (state->in_directive) {
        line_new = directive_continuation(state, text, length, parts);
        line_new = state->as_is ? parts.old_indent : line_new;
    } else {
        if (parts.old_indent > 0) {
            add_evidence(state, false);
        }
        take_directive(state, line, parts.lead + 1, parts.text_end);
        state->nest.after_label = false;  // a block after a directive is no case's
        line_new = state->trust >= 0 || state->as_is ? parts.old_indent : 0;
        if (text[length - 1] == '\\' && state->trust <= 0) {
            // Its layout is read only where it goes on over a backslash line end, and only
            // where its lines may be laid out anew: in a text that has shown it can be trusted
            // they keep their places (see directive_continuation).
            macro_begin(&state->macro, text, length, line_new);
        }
        state->macro_form = comment_layout::undecided;
    }
    put_line(out, state, line, parts, line_new, line_new == parts.old_indent);  // tabs and all
    scan_lexically(state, line, parts, parts.lead, line_new);
    state->in_directive = line[parts.text_end - 1] == '\\';
}

// Whether a comment's lines keep their offsets from its `/*`. A text trusted keeps them and a
// damaged one has them rebuilt. Before the text has shown either, the comment's first line
// decides, and counts as evidence: one standing where a rebuilt one would keeps the comment's
// layout as written, on trial until its next line confirms it.
bool keeps_comment_layout(aligned_state* state, const line_parts& parts, std::int64_t rebuilt) {
    comment_layout form = state->comment_form;
    if (form != comment_layout::undecided && form != comment_layout::on_trial) {
        return form == comment_layout::kept;
    }
    // A line left as it is stands where it is in the new text too: it is measured against where
    // the `/*` now stands, as the next run will see the two.
    std::int64_t offset =
        parts.old_indent - (state->as_is ? state->comment_column : state->comment_column_old);
    std::int64_t wanted = rebuilt - state->comment_column;
    if (offset == 0 && (wanted == 0 || form == comment_layout::on_trial)) {
        // Under the `/*`, where a rebuilt line would be too or after a first line in place (a
        // layout of its own): this line tells nothing.
        if (form == comment_layout::undecided) {
            state->comment_form = state->trust > 0 ? comment_layout::kept : comment_layout::rebuilt;
        }
        return state->comment_form != comment_layout::rebuilt;
    }
    bool unproven = state->trust <= 0;  // the text has not shown it can be trusted
    add_evidence(state, offset == wanted);
    if (form == comment_layout::on_trial) {
        // A line elsewhere not where it would go shows the first line stood in place by chance.
        state->comment_form = offset == wanted ? comment_layout::kept : comment_layout::rebuilt;
    } else if (state->trust > 0 || (state->trust == 0 && offset > 0)) {
        state->comment_form = unproven ? comment_layout::on_trial : comment_layout::kept;
    } else {
        state->comment_form = comment_layout::rebuilt;
    }
    return state->comment_form != comment_layout::rebuilt;
}

void comment_line(aligned_state* state, const char* line, const line_parts& parts, text_sink* out) {
    const char* text = line + parts.lead;
    std::size_t length = parts.text_end - parts.lead;
    std::int64_t indent = rebuilt_comment_column(state, text, length);
    if (keeps_comment_layout(state, parts, indent)) {
        indent = std::max<std::int64_t>(0, parts.old_indent + state->comment_shift);
    }
    indent = state->as_is ? parts.old_indent : indent;
    note_comment_line(state, text, length);
    put_line(out, state, line, parts, indent, false);
    line_scan scan{state,  line, parts.lead, parts.text_end, parts.old_indent,
                   indent, true, parts.lead, indent};
    // The comment's own lines move nothing; code after its end does.
    scan_line(&scan);
}

void code_line(aligned_state* state, const char* line, const line_parts& parts, text_sink* out) {
    bool statement_start = false;
    line_scan scan{state, line,       parts.lead, parts.text_end, parts.old_indent, 0,
                   true,  parts.lead, 0};
    std::int64_t indent = code_indent(state, line, parts, &statement_start, &scan);
    if (statement_start && (indent > 0 || parts.old_indent > 0)) {
        add_evidence(state, indent == parts.old_indent);
    }
    indent = state->as_is ? parts.old_indent : indent;
    put_line(out, state, line, parts, indent, false);
    scan.line_new = indent;
    scan.column = indent;
    scan_line(&scan);
}

}  // namespace

void align_start(aligned_state* state, std::int64_t level_width, bool indent_tabs,
                 std::int64_t tab_width, bool indent_braces, bool use_tabs) {
    *state = aligned_state();
    state->use_tabs = use_tabs && !indent_tabs;
    state->nest.indent_braces = indent_braces;
    state->indent_tabs = indent_tabs;
    state->tab_width = tab_width;
    state->nest.level_width = indent_tabs ? tab_width : level_width;
    state->macro.tab_width = tab_width;
}

void align_line(aligned_state* state, const char* line, std::size_t length, text_sink* out,
                bool as_is) {
    state->as_is = as_is;
    line_parts parts = split_line(line, length, state->tab_width);
    if (state->in_string) {
        string_data_line(state, line, length, parts, out);
        return;
    }
    if (parts.text_end == parts.lead) {
        put_line_end(out, parts);  // blank: its line end alone
        state->in_directive = false;
        return;
    }
    if (state->in_directive || (!state->in_comment && line[parts.lead] == '#')) {
        directive_line(state, line, parts, out);
        return;
    }
    if (state->in_comment) {
        comment_line(state, line, parts, out);
        return;
    }
    code_line(state, line, parts, out);
}
