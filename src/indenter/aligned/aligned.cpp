/*
 * Sorts each line by the state earlier lines left, then places, writes and scans it so the next
 * line finds updated state. Start the state once per text and feed it the lines in order, because
 * open strings, comments, directives and nesting carry over.
 */
#include "indenter/aligned/aligned.h"

#include <cstddef>
#include <cstdint>

#include "indenter/aligned/aligned_internal.h"

namespace aligned_internal {

namespace {

// A line inside a string continued with a backslash: data, written as it is.
void string_data_line(aligned_state* state, const char* line, std::size_t length,
                      const line_parts& parts, text_sink* out) {
    sink_put(out, line, length);
    if (length == 0 || line[length - 1] != '\n') {
        sink_put(out, "\n", 1);
    }
    bool directive = state->in_directive;
    // Columns count from 0 because the line is written unchanged. After the string closes, the
    // rest of the line moves the nesting unless it belongs to a directive.
    line_scan scan{state, line, 0, parts.text_end, 0, 0, !directive, 0, 0};
    scan_line(&scan);
    // The length test comes first: a blank line has no last text byte to look at.
    state->in_directive =
        directive && parts.text_end > parts.lead && line[parts.text_end - 1] == '\\';
}

void code_line(aligned_state* state, const char* line, const line_parts& parts, text_sink* out) {
    bool statement_start = false;
    line_scan scan{state, line,       parts.lead, parts.text_end, parts.old_indent, 0,
                   true,  parts.lead, 0};
    std::int64_t indent = code_indent(state, line, parts, &statement_start, &scan);
    // A statement at column 0 both before and after proves nothing, so it is not counted. Old 4
    // and computed 4 agree; old 6 and computed 4 do not.
    if (statement_start && (indent > 0 || parts.old_indent > 0)) {
        add_evidence(state, indent == parts.old_indent);
    }
    indent = state->as_is ? parts.old_indent : indent;
    put_line(out, state, line, parts, indent, false);
    // The scan was built before the indentation was known; its columns must be set before tokens
    // record theirs.
    scan.line_new = indent;
    scan.column = indent;
    scan_line(&scan);
}

}  // namespace

}  // namespace aligned_internal

void align_start(aligned_state* state, std::int64_t level_width, bool indent_tabs,
                 std::int64_t tab_width, bool indent_braces, bool use_tabs) {
    *state = aligned_state();
    state->use_tabs = use_tabs && !indent_tabs;
    state->nest.indent_braces = indent_braces;
    state->indent_tabs = indent_tabs;
    state->tab_width = tab_width;
    // With tabs of 8 and `indent_tabs`, a level is 8 columns even if `level_width` is 4.
    state->nest.level_width = indent_tabs ? tab_width : level_width;
    state->macro.tab_width = tab_width;
}

// Takes the line by its kind: data inside a string, blank, a directive's, a comment's, or code.
void align_line(aligned_state* state, const char* line, std::size_t length, text_sink* out,
                bool as_is) {
    namespace internal = aligned_internal;
    state->as_is = as_is;
    internal::line_parts parts = internal::split_line(line, length, state->tab_width);
    // Strings come first, so a blank line or a leading `#` inside one stays data.
    if (state->in_string) {
        internal::string_data_line(state, line, length, parts, out);
        return;
    }
    if (parts.text_end == parts.lead) {
        internal::put_line_end(out, parts);  // blank: its line end alone
        state->in_directive = false;
        return;
    }
    // A `#` inside an open comment starts no directive, but a directive already under way keeps
    // its continuation lines even when a comment is open.
    if (state->in_directive || (!state->in_comment && line[parts.lead] == '#')) {
        internal::directive_line(state, line, parts, out);
        return;
    }
    if (state->in_comment) {
        internal::comment_line(state, line, parts, out);
        return;
    }
    internal::code_line(state, line, parts, out);
}
