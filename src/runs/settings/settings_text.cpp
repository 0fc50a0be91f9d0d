#include "runs/settings/settings_text.h"

#include <charconv>

#include "runs/settings/glob.h"

namespace {

constexpr std::string_view SPACE = " \t\r\f\v";

std::string_view trimmed(std::string_view text) {
    std::size_t first = text.find_first_not_of(SPACE);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(SPACE) - first + 1);
}

// The line without its comment: a '#' at its start or after a space or tab begins one, so that
// "a#b.c" is a name and "vendor/  # theirs" a pattern with a comment.
std::string_view without_comment(std::string_view line) {
    for (std::size_t at = 0; at < line.size(); ++at) {
        if (line[at] == '#' && (at == 0 || line[at - 1] == ' ' || line[at - 1] == '\t')) {
            return line.substr(0, at);
        }
    }
    return line;
}

settings_problem problem_at(settings_fault what, unsigned long line, std::string_view key,
                            std::string_view value = {}, std::string detail = {}) {
    settings_problem problem;
    problem.what = what;
    problem.line = line;
    problem.key = key;
    problem.value = value;
    problem.detail = std::move(detail);
    return problem;
}

bool read_bool(std::string_view value, bool* result) {
    for (const char* word : {"true", "yes", "on", "1"}) {
        if (value == word) {
            *result = true;
            return true;
        }
    }
    for (const char* word : {"false", "no", "off", "0"}) {
        if (value == word) {
            *result = false;
            return true;
        }
    }
    return false;
}

// Takes `value` for a setting of one value; a key set twice is a problem, whatever its values.
template <typename T>
settings_problem take_once(setting<T>* into, T value, unsigned long line, std::string_view key) {
    if (into->line != 0) {
        return problem_at(settings_fault::repeated_key, line, key, {}, std::to_string(into->line));
    }
    into->value = value;
    into->line = line;
    return {};
}

settings_problem take_setting(std::string_view key, std::string_view value, unsigned long line,
                              settings_values* values) {
    if (key == "style") {
        if (value == "plain" || value == "aligned") {
            indent_style style = value == "plain" ? indent_style::plain : indent_style::aligned;
            return take_once(&values->style, style, line, key);
        }
        return problem_at(settings_fault::bad_value, line, key, value, "plain or aligned");
    }
    if (key == "bare-blank-lines" || key == "backup" || key == "indent-braces" ||
        key == "use-tabs" || key == "keep-mixed-indent") {
        bool flag = false;
        if (!read_bool(value, &flag)) {
            return problem_at(settings_fault::bad_value, line, key, value, "true or false");
        }
        setting<bool>* into = key == "backup"              ? &values->backup
                              : key == "indent-braces"     ? &values->indent_braces
                              : key == "use-tabs"          ? &values->use_tabs
                              : key == "keep-mixed-indent" ? &values->keep_mixed_indent
                                                           : &values->bare_blank_lines;
        return take_once(into, flag, line, key);
    }
    if (key == "indent" || key == "tab-width") {
        const bool indent = key == "indent";
        std::int32_t number = 0;
        if (indent && value == "tab") {
            return take_once(&values->indent, 0, line, key);
        }
        const std::int32_t most = indent ? 8 : 16;
        const char* end = value.data() + value.size();
        auto [stop, error] = std::from_chars(value.data(), end, number);
        if (value.empty() || error != std::errc() || stop != end || number < 1 || number > most) {
            return problem_at(settings_fault::bad_value, line, key, value,
                              indent ? "a number of columns from 1 to 8, or tab"
                                     : "a number of columns from 1 to 16");
        }
        return take_once(indent ? &values->indent : &values->tab_width, number, line, key);
    }
    if (key == "exclude") {
        std::string why;
        if (!glob_usable(value, &why)) {
            return problem_at(settings_fault::bad_value, line, key, value, why);
        }
        values->excludes.push_back({std::string(value), line});
        return {};
    }
    return problem_at(settings_fault::unknown_key, line, key);
}

}  // namespace

settings_problem parse_settings(std::string_view text, settings_values* values) {
    unsigned long number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        ++number;
        std::string_view line = trimmed(without_comment(text.substr(start, end - start)));
        start = end + 1;
        if (line.empty()) {
            continue;
        }
        std::size_t equals = line.find('=');
        std::string_view key = trimmed(line.substr(0, equals));
        if (equals == std::string_view::npos || key.empty()) {
            return problem_at(settings_fault::no_equals_sign, number, {}, line);
        }
        if (settings_problem problem =
                take_setting(key, trimmed(line.substr(equals + 1)), number, values)) {
            return problem;
        }
    }
    return {};
}

const char* style_name(indent_style style) {
    return style == indent_style::aligned ? "aligned" : "plain";
}
