#include "indenter/aligned/aligned_comment.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "indenter/aligned/aligned_internal.h"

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

// A comment's line in the aligned style: where it goes, by its offset from the `/*` kept or laid
// out anew.

namespace aligned_internal {

namespace {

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

}  // namespace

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

}  // namespace aligned_internal
