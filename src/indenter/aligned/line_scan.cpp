// The scan of one line of the aligned style. Inside a statement the words, numbers and operators
// move nothing, so the scan passes over them to the next byte that may, found 64 bytes at a time
// (`code_events`), and reads back the kind of the last token passed over only where something
// asks for it. With `exact_scan` every token is taken one at a time, none passed over: the
// reference that the tests and the fuzz target hold the usual scan to. A preprocessor line's
// scan looks only for its comments and literals.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "indenter/aligned/aligned_internal.h"

namespace aligned_internal {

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

namespace {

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

}  // namespace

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

}  // namespace aligned_internal
