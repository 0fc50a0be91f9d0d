/*
 * Decides for each line whether it is written re-indented or exactly as read, under either style.
 * `rules_open` sets up the state, then `rules_apply` takes the lines one by one in file order,
 * because the line number, the range cursor and the region flag carry over between calls. Lines
 * kept as they are still pass through the style's indenter, so the nesting stays right for those
 * after them.
 */
#include "indenter/line_rules.h"

#include <algorithm>

namespace {

bool discard(void*, const char*, std::size_t) {
    return true;
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Whether the line may be a marker at all: its first byte after the indentation is a `/`. Most
// lines are ruled out here, after the bytes the rules look at anyway.
bool may_be_marker(std::string_view line) {
    std::size_t first = 0;
    while (first < line.size() && (line[first] == ' ' || line[first] == '\t')) {
        ++first;
    }
    return first < line.size() && line[first] == '/';
}

// Whether the line being taken lies outside the ranges that may change.
bool outside_ranges(line_rules* rules) {
    if (!rules->only_ranges) {
        return false;
    }
    while (rules->next_range < rules->ranges.size() &&
           rules->ranges[rules->next_range].last < rules->line_number) {
        ++rules->next_range;
    }
    return rules->next_range == rules->ranges.size() ||
           rules->ranges[rules->next_range].first > rules->line_number;
}

// `as_is` reaches only the aligned style; the default style works on the writable `copy` instead
// of `raw`.
void apply_style(line_rules* rules, std::string_view raw, char* copy, text_sink* out,
                 bool as_is = false) {
    if (rules->style == indent_style::aligned) {
        align_line(rules->aligned.get(), raw.data(), raw.size(), out, as_is);
    } else {
        indent_line(&rules->plain, copy, raw.size(), out);
    }
}

}  // namespace

// The marker must be the whole comment: "//braxle off" counts, "// braxle off now" does not.
bool is_region_marker(std::string_view line, bool on) {
    std::string_view text = trimmed(line);
    std::string_view word = on ? "braxle on" : "braxle off";
    if (text.substr(0, 2) == "//") {
        return trimmed(text.substr(2)) == word;
    }
    if (text.size() >= 4 && text.substr(0, 2) == "/*" && text.substr(text.size() - 2) == "*/") {
        return trimmed(text.substr(2, text.size() - 4)) == word;
    }
    return false;
}

void merge_ranges(std::vector<line_range>* ranges) {
    std::sort(ranges->begin(), ranges->end(), [](const line_range& a, const line_range& b) {
        return a.first < b.first || (a.first == b.first && a.last < b.last);
    });
    std::vector<line_range> merged;
    for (const line_range& range : *ranges) {
        // The `+ 1` also joins ranges that merely touch: 1-3 and 4-6 become 1-6.
        if (!merged.empty() && range.first <= merged.back().last + 1) {
            // A range may end inside the one before: 1-10 followed by 2-4 stays 1-10.
            merged.back().last = std::max(merged.back().last, range.last);
        } else {
            merged.push_back(range);
        }
    }
    *ranges = std::move(merged);
}

static_assert(house_style{}.indent_width == INDENT_WIDTH);

// A null `ranges` lets every line change, while an empty list lets none.
void rules_open(line_rules* rules, const house_style& layout, const std::vector<line_range>* ranges,
                scan_mode scan) {
    rules->style = layout.style;
    rules->plain = indenter_state();
    rules->plain.bare_blank_lines = layout.bare_blank_lines;
    rules->plain.indent_width = layout.indent_width;
    rules->plain.indent_tabs = layout.indent_tabs;
    rules->plain.use_tabs = layout.use_tabs;
    rules->plain.tab_width = layout.tab_width;
    if (layout.style == indent_style::aligned) {
        rules->aligned = std::make_unique<aligned_state>();
        align_start(rules->aligned.get(), layout.indent_width, layout.indent_tabs, layout.tab_width,
                    layout.indent_braces, layout.use_tabs);
        rules->aligned->keep_mixed_indent = layout.keep_mixed_indent;
        rules->aligned->exact_scan = scan == scan_mode::exact;
    } else {
        rules->aligned.reset();
    }
    rules->left_as_is = false;
    rules->only_ranges = ranges != nullptr;
    rules->ranges.clear();
    if (ranges != nullptr) {
        rules->ranges = *ranges;
        merge_ranges(&rules->ranges);
    }
    rules->next_range = 0;
    // `rules_apply` counts up before using this, so the first line is 1, as the ranges must count
    // too.
    rules->line_number = 0;
}

namespace {

// Writes the line as it is, while it still goes through the rules (into a sink that keeps
// nothing) so that its braces count for the lines after it.
void keep_as_is(line_rules* rules, std::string_view raw, char* copy, text_sink* out) {
    // Made on first need, then reused for later lines.
    if (rules->ignored == nullptr) {
        rules->ignored = new_sink();
        sink_open(rules->ignored.get(), discard, nullptr);
    }
    sink_put(out, raw.data(), raw.size());
    apply_style(rules, raw, copy, rules->ignored.get(), true);
}

}  // namespace

void rules_apply(line_rules* rules, std::string_view raw, char* copy, text_sink* out) {
    ++rules->line_number;
    // The closing marker clears the flag for the next line but is itself still written as it is.
    if (rules->left_as_is) {
        // Inside a region, up to its closing marker.
        rules->left_as_is = !(may_be_marker(raw) && is_region_marker(raw, true));
        keep_as_is(rules, raw, copy, out);
    } else if (may_be_marker(raw) && is_region_marker(raw, false)) {
        // Tested before the ranges, so a marker outside them still opens a region.
        rules->left_as_is = true;
        keep_as_is(rules, raw, copy, out);
    } else if (outside_ranges(rules)) {
        keep_as_is(rules, raw, copy, out);
    } else {
        apply_style(rules, raw, copy, out);
    }
}
