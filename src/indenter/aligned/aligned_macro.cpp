#include "indenter/aligned/aligned_macro.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "indenter/aligned/aligned_internal.h"

// A directive's lines are read token by token as far as layout needs: literals and comments
// skipped, parentheses and braces counted, a control statement noticed by its first word.

namespace {

constexpr std::int64_t MACRO_STEP = 2;

bool is_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The text without the backslash that continues it and the whitespace before that.
std::size_t content_length(const char* text, std::size_t length) {
    if (length > 0 && text[length - 1] == '\\') {
        --length;
    }
    while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\t')) {
        --length;
    }
    return length;
}

// Whether the line begins (after any `}`) with a keyword whose statement has a body.
bool starts_control(const char* text, std::size_t length) {
    std::size_t at = 0;
    while (at < length && (text[at] == '}' || text[at] == ' ' || text[at] == '\t')) {
        ++at;
    }
    std::size_t end = at;
    while (end < length && is_word_char(text[end])) {
        ++end;
    }
    static constexpr std::string_view keywords[] = {"if", "else", "for", "while", "do", "switch"};
    const std::string_view word(text + at, end - at);
    for (std::string_view keyword : keywords) {
        if (word == keyword) {
            return true;
        }
    }
    return false;
}

struct macro_scan {
    aligned_macro* macro;
    const char* text;
    std::size_t length;
    std::int64_t column;  // where the line is written
    std::int64_t from;    // where lines after a `}` of this line go
    bool ended;           // a `;` ended a statement outside parentheses
    char last;            // the last byte of code on the line
};

std::int64_t open_parens(const aligned_macro* macro) {
    return macro->paren_count + macro->paren_overflow;
}

void push_paren(aligned_macro* macro, std::int64_t column) {
    if (macro->paren_overflow > 0 || macro->paren_count >= ALIGNED_MACRO_DEPTH) {
        ++macro->paren_overflow;
    } else {
        macro->paren_column[macro->paren_count++] = column;
    }
}

void pop_paren(aligned_macro* macro) {
    if (macro->paren_overflow > 0) {
        --macro->paren_overflow;
    } else if (macro->paren_count > 0) {
        --macro->paren_count;
    }
}

void push_brace(macro_scan* scan) {
    aligned_macro* macro = scan->macro;
    if (macro->brace_overflow > 0 || macro->brace_count >= ALIGNED_MACRO_DEPTH) {
        ++macro->brace_overflow;
    } else {
        macro->brace_line[macro->brace_count] = scan->column;
        macro->brace_after[macro->brace_count] = scan->from;
        ++macro->brace_count;
    }
    macro->level = scan->column + MACRO_STEP;
    macro->body = -1;
}

void pop_brace(macro_scan* scan) {
    aligned_macro* macro = scan->macro;
    if (macro->brace_overflow > 0) {
        --macro->brace_overflow;
    } else if (macro->brace_count > 0) {
        --macro->brace_count;
        macro->level = macro->brace_after[macro->brace_count];
    }
    macro->body = -1;
}

// Skips a literal from just after its opening quote; gives where the scan goes on.
std::size_t skip_literal(const char* text, std::size_t length, std::size_t at, char quote) {
    while (at < length && text[at] != quote) {
        at += text[at] == '\\' ? 2 : 1;
    }
    return at + 1;
}

// The column of each byte is the line's column plus the width of the bytes before it.
void scan_bytes(macro_scan* scan) {
    aligned_macro* macro = scan->macro;
    std::int64_t column = scan->column;
    for (std::size_t at = 0; at < scan->length; ++at) {
        char c = scan->text[at];
        bool comment_end =
            macro->in_comment && c == '*' && at + 1 < scan->length && scan->text[at + 1] == '/';
        if (macro->in_comment || comment_end) {
            macro->in_comment = !comment_end;
            at += comment_end ? 1 : 0;
            column += comment_end ? 2 : 1;
            continue;
        }
        if (c == '/' && at + 1 < scan->length && scan->text[at + 1] == '/') {
            return;
        }
        macro->in_comment = c == '/' && at + 1 < scan->length && scan->text[at + 1] == '*';
        if (macro->in_comment) {
            ++at;
            column += 2;
            continue;
        }
        if (c == '"' || c == '\'') {
            std::size_t end = skip_literal(scan->text, scan->length, at + 1, c);
            column += static_cast<std::int64_t>(end - at);
            at = end - 1;
            scan->last = c;
            continue;
        }
        if (c == '(' || c == '[') {
            push_paren(macro, column + 1);
        } else if (c == ')' || c == ']') {
            pop_paren(macro);
        } else if (c == '{') {
            push_brace(scan);
        } else if (c == '}') {
            pop_brace(scan);
        } else if (c == ';' && open_parens(macro) == 0) {
            scan->ended = true;
        }
        if (c != ' ' && c != '\t') {
            scan->last = c;
        }
        column = c == '\t' ? (column / macro->tab_width + 1) * macro->tab_width : column + 1;
    }
}

void take_line(aligned_macro* macro, const char* text, std::size_t length, std::int64_t column) {
    bool in_body = macro->body >= 0 && open_parens(macro) == 0 && (length == 0 || text[0] != '}');
    std::int64_t parens_before = open_parens(macro);
    macro_scan scan{
        macro, text, content_length(text, length), column, in_body ? macro->control : column,
        false, '\0'};
    scan_bytes(&scan);
    if (parens_before == 0 && open_parens(macro) > 0 && (scan.last == '(' || scan.last == '[') &&
        macro->paren_count > 0) {
        // Nothing after the parenthesis on its line: what follows goes one step in.
        macro->paren_column[macro->paren_count - 1] = column + MACRO_STEP;
    }
    bool open_end = scan.last != ';' && scan.last != '{' && scan.last != '}';
    if (open_parens(macro) == 0 && open_end && starts_control(text, scan.length)) {
        macro->control = column;
        macro->body = column + MACRO_STEP;
    } else if (in_body && scan.ended) {
        macro->body = -1;  // the body's one statement is done
    }
}

}  // namespace

void macro_begin(aligned_macro* macro, const char* text, std::size_t length, std::int64_t column) {
    const std::int64_t tab_width = macro->tab_width;  // the text's, kept from one to the next
    *macro = aligned_macro{};
    macro->tab_width = tab_width;
    macro->level = column + MACRO_STEP;
    macro->origin = column;
    macro_scan scan{macro, text, content_length(text, length), column, column, false, '\0'};
    scan_bytes(&scan);
    macro->body = -1;
}

std::int64_t macro_indent(const aligned_macro* macro, const char* text, std::size_t length) {
    if (macro->in_comment) {
        return macro->level + 1;
    }
    if (macro->paren_count > 0) {
        return macro->paren_column[macro->paren_count - 1];
    }
    if (length > 0 && text[0] == '{' && !macro->begun && macro->brace_count == 0) {
        return macro->origin;
    }
    if (length > 0 && text[0] == '}' && macro->brace_count > 0 && macro->brace_overflow == 0) {
        return macro->brace_line[macro->brace_count - 1];
    }
    return macro->body >= 0 ? macro->body : macro->level;
}

void macro_take(aligned_macro* macro, const char* text, std::size_t length, std::int64_t column) {
    take_line(macro, text, length, column);
    macro->begun = true;
}

// A directive's line in the aligned style: where it goes (where it stands, or where the
// directive's layout above puts a continuation line once the text is damaged), what #if, #elif,
// #else and #endif do to the nesting (each branch starts from the nesting at its #if), and the
// scan of its comments and literals.

namespace aligned_internal {

namespace {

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

}  // namespace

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

}  // namespace aligned_internal
