// A line of the aligned style taken apart (its leading whitespace, its text, its line end) and
// written out again with its new indentation.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "indenter/aligned/aligned_internal.h"

namespace aligned_internal {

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

namespace {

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

}  // namespace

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

}  // namespace aligned_internal
