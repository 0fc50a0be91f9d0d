#include "indenter/aligned/aligned_comment.h"

#include <cstring>
#include <string_view>

namespace {

// How far the paragraphs under a heading of a documentation comment stand in.
constexpr std::int64_t DOC_PARAGRAPH_INDENT = 4;

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether a comment's line is one of its stars: it starts with `*`, other than a word in
// stars (`*not*`) among lines of text.
bool is_star_line(const aligned_state* state, const char* text, std::size_t length) {
    if (text[0] != '*') {
        return false;
    }
    char next = length > 1 ? text[1] : ' ';
    bool word = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z');
    return !word || state->comment_star_lines || !state->comment_text_lines;
}

}  // namespace

bool says_fall_through(const char* text, std::size_t length) {
    static constexpr std::string_view ways[] = {"fall through", "fallthrough",   "fall-through",
                                                "fallthru",     "falls through", "fall thru"};
    for (std::size_t at = 0; at < length; ++at) {
        for (std::string_view way : ways) {
            const std::size_t size = way.size();
            std::size_t match = 0;
            while (match < size && at + match < length && lower(text[at + match]) == way[match]) {
                ++match;
            }
            if (match == size) {
                return true;
            }
        }
    }
    return false;
}

// Whether a comment's line is a heading of a documentation comment: capitals, digits, `_` and
// spaces alone, such as SYNOPSIS or SEE ALSO.
bool is_heading(const char* text, std::size_t length) {
    std::size_t letters = 0;
    for (std::size_t at = 0; at < length; ++at) {
        char c = text[at];
        if (c >= 'A' && c <= 'Z') {
            ++letters;
        } else if (!(c == '_' || c == ' ' || (c >= '0' && c <= '9' && at > 0))) {
            return false;
        }
    }
    return letters >= 2;
}

// Where a comment's line goes when the comment is laid out anew: a line starting with `*` one
// column right of the `/*` (under its star), any other under the text that followed the `/*`
// on its line; a `*/` alone after lines of text without stars closes it under the `/*`. After
// a `/*` alone, text stands under the `/*`, as do the headings of a documentation comment and
// its lines of code (which start with `.`), while the paragraphs after a heading stand one
// level in.
std::int64_t rebuilt_comment_column(const aligned_state* state, const char* text,
                                    std::size_t length) {
    bool star = is_star_line(state, text, length);
    bool bare = state->comment_text == 0;
    if (star) {
        bool closes_text = length >= 2 && text[1] == '/' && state->comment_text_lines &&
                           !state->comment_star_lines;
        return state->comment_column + (closes_text ? 0 : 1);
    }
    if (!bare) {
        return state->comment_column + state->comment_text;
    }
    bool flush = text[0] == '.' || is_heading(text, length);
    if (!state->comment_heading || flush) {
        return state->comment_column;
    }
    // A declaration under a SYNOPSIS goes on with its parameters two columns in, and their
    // lines after the first under the text after the parenthesis.
    std::int64_t parameters = 0;
    if (state->comment_synopsis) {
        parameters = state->comment_parens > 0 ? 3 : text[0] == '(' ? 2 : 0;
    }
    return state->comment_column + DOC_PARAGRAPH_INDENT + parameters;
}

namespace {

// The open parentheses of a documentation paragraph after its line `text[0..length)`.
std::int32_t doc_parens_after(std::int32_t open, const char* text, std::size_t length) {
    for (std::size_t at = 0; at < length && open < (1 << 20); ++at) {
        open += text[at] == '(' ? 1 : 0;
        open -= text[at] == ')' && open > 0 ? 1 : 0;
    }
    return open;
}

}  // namespace

// Notes what a comment's line shows of the comment's kind, for the lines after it.
void note_comment_line(aligned_state* state, const char* text, std::size_t length) {
    if (is_star_line(state, text, length)) {
        state->comment_star_lines = state->comment_star_lines || length < 2 || text[1] != '/';
    } else {
        state->comment_text_lines = true;
        bool heading = is_heading(text, length);
        state->comment_heading = state->comment_heading || heading;
        if (heading) {
            state->comment_synopsis = length == 8 && std::memcmp(text, "SYNOPSIS", 8) == 0;
        }
    }
    bool in_paragraph = state->comment_synopsis && text[0] != '.' && !is_heading(text, length);
    state->comment_parens =
        in_paragraph ? doc_parens_after(state->comment_parens, text, length) : 0;
}
