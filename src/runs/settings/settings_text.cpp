/*
 * Walks the text once, line by line, strips comments and outer whitespace, splits what is left
 * into key and value, and stores the value in the caller's settings_values. Parsing stops at the
 * first problem, which travels back as the return value; an empty problem converts to false and
 * lets the loop go on. Views into the text are passed down and copied into strings only where a
 * pattern or problem is kept.
 */
#include "runs/settings/settings_text.h"

#include "runs/settings/glob.h"

namespace {

// No '\n', since lines are already split there; '\r' is what lets CRLF files parse.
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

settings_problem take_setting(std::string_view key, std::string_view value, unsigned long line,
                              settings_values* values) {
    if (key == "exclude") {
        std::string why;
        if (!glob_usable(value, &why)) {
            return problem_at(settings_fault::bad_value, line, key, value, why);
        }
        values->excludes.push_back({std::string(value), line});
        return {};
    }
    const setting_row* row = find_setting(key);
    if (row == nullptr) {
        return problem_at(settings_fault::unknown_key, line, key);
    }
    // The value is read before the repeat check, so a bad second value is reported as bad_value,
    // not repeated_key.
    if (!row->read(value, &values->values)) {
        return problem_at(settings_fault::bad_value, line, key, value, std::string(row->takes));
    }
    // A key set twice is a problem, whatever its values.
    unsigned long& first = values->lines[setting_index(*row)];
    if (first != 0) {
        return problem_at(settings_fault::repeated_key, line, key, {}, std::to_string(first));
    }
    first = line;
    return {};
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
        // May pass the end after an unterminated last line, which ends the loop.
        start = end + 1;
        if (line.empty()) {
            continue;
        }
        std::size_t equals = line.find('=');
        std::string_view key = trimmed(line.substr(0, equals));
        if (equals == std::string_view::npos || key.empty()) {
            return problem_at(settings_fault::no_equals_sign, number, {}, line);
        }
        // Only the first '=' splits, so "exclude = a=b" gives "a=b"; "key =" gives an empty value.
        if (settings_problem problem =
                take_setting(key, trimmed(line.substr(equals + 1)), number, values)) {
            return problem;
        }
    }
    return {};
}
