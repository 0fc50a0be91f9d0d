// Where a code line of the aligned style goes, from the nesting and the statement the lines
// before left and from the line's first word, and how far the text's own indentation is
// trusted: each statement's line that already stood where it goes is evidence for it, each that
// did not, evidence against. Continuation lines, comments and directives keep their offsets only
// while the text has shown it can be trusted.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "indenter/aligned/aligned_comment.h"
#include "indenter/aligned/aligned_internal.h"

namespace aligned_internal {

namespace {

// Evidence is counted up to this many lines either way.
constexpr std::int32_t TRUST_LIMIT = 16;

}  // namespace

void add_evidence(aligned_state* state, bool agrees) {
    state->trust =
        agrees ? std::min(state->trust + 1, TRUST_LIMIT) : std::max(state->trust - 1, -TRUST_LIMIT);
}

namespace {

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
        column = nest->stmt.assign;
    }
    if (column < 0) {
        // Outside parentheses a line goes on under the statement's start, but the value of an
        // assignment that begins a line stands one level in.
        column = assign_first ? nest->stmt.new_indent + nest->level_width : nest->stmt.new_indent;
    }
    if (nest->stmt_header) {
        // A condition's lines stand at least two levels in, clear of its body.
        column = std::max(column, nest->stmt.new_indent + 2 * nest->level_width);
    }
    return column;
}

}  // namespace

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
            const std::int64_t offset = parts.old_indent - nest->stmt.old_indent;
            if (nest->last_token == TOKEN_ASSIGN && offset > 0 && offset <= MAX_ALIGN_OFFSET &&
                keeps_offset(state, offset)) {
                return parts.old_indent + nest->stmt.new_indent - nest->stmt.old_indent;
            }
            return nest->stmt.level;
        }
        std::int64_t offset = parts.old_indent - nest->stmt.old_indent;
        if (keeps_offset(state, offset)) {
            return std::max<std::int64_t>(
                0, parts.old_indent + nest->stmt.new_indent - nest->stmt.old_indent);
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
                                                  (nest->stmt_jump && nest->stmt.level == indent) ||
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
        return nest->stmt.new_indent + brace_shift;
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

}  // namespace aligned_internal
