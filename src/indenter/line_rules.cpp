#include "indenter/line_rules.h"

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

void apply_style(line_rules* rules, std::string_view raw, char* copy, text_sink* out) {
    if (rules->style == indent_style::aligned) {
        align_line(rules->aligned.get(), raw.data(), raw.size(), out);
    } else {
        indent_line(&rules->plain, copy, out);
    }
}

}  // namespace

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

void rules_open(line_rules* rules, const layout_options& layout) {
    rules->style = layout.style;
    rules->plain = indenter_state();
    rules->plain.bare_blank_lines = layout.bare_blank_lines;
    if (layout.style == indent_style::aligned) {
        rules->aligned = std::make_unique<aligned_state>();
    } else {
        rules->aligned.reset();
    }
    rules->left_as_is = false;
}

void rules_apply(line_rules* rules, std::string_view raw, char* copy, text_sink* out) {
    if (!rules->left_as_is) {
        if (!may_be_marker(raw) || !is_region_marker(raw, false)) {
            apply_style(rules, raw, copy, out);
            return;
        }
        rules->left_as_is = true;
        if (rules->ignored == nullptr) {
            rules->ignored = std::make_unique<text_sink>();
            sink_open(rules->ignored.get(), discard, nullptr);
        }
    }
    // Inside the region (its markers included): the line as it is, its braces still counted.
    sink_put(out, raw.data(), raw.size());
    apply_style(rules, raw, copy, rules->ignored.get());
    if (may_be_marker(raw) && is_region_marker(raw, true)) {
        rules->left_as_is = false;
    }
}
