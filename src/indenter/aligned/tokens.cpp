// What each token of a code line does to the nesting and the statement, and how literals,
// comments and numbers are passed over.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "indenter/aligned/aligned_internal.h"

namespace aligned_internal {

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

namespace {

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

}  // namespace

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

namespace {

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
        nest->stmt.assign = scan->line_new + nest->level_width;
        return;
    }
    std::int64_t column = column_of(scan, at);
    nest->stmt.assign = column - scan->line_new <= MAX_ALIGN_OFFSET ? column : -1;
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
        nest->stmt.holds_enum = nest->stmt.holds_enum || word_is(scan->text + at, end - at, "enum");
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

}  // namespace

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

}  // namespace aligned_internal
