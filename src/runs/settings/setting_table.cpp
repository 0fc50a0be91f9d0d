/*
 * Supplies the functions that the rows of SETTING_ROWS point to, and the lookups and merging that
 * work through those rows. A reader checks the written value and sets its field only when it
 * accepts it, so a refused value leaves the settings as they were. The matching show function
 * turns the field back into a word its reader accepts.
 */
#include "runs/settings/setting_table.h"

#include <charconv>
#include <cstdint>

namespace {

// Reads a whole number from `least` to `most`.
bool read_number(std::string_view text, std::int32_t least, std::int32_t most,
                 std::int32_t* number) {
    const char* end = text.data() + text.size();
    std::int32_t value = 0;
    auto [stop, error] = std::from_chars(text.data(), end, value);
    // The stop check refuses trailing text: "4x" parses as 4 but stops before the x. A leading '+'
    // or space, or a number too big for 32 bits, fails in from_chars.
    if (text.empty() || error != std::errc() || stop != end || value < least || value > most) {
        return false;
    }
    *number = value;
    return true;
}

}  // namespace

namespace setting_fields {

bool read_style(std::string_view value, file_settings* into) {
    if (value == "plain" || value == "aligned") {
        into->house.style = value == "plain" ? indent_style::plain : indent_style::aligned;
        return true;
    }
    return false;
}

std::string show_style(const file_settings& from) {
    return style_name(from.house.style);
}

void copy_style(const file_settings& from, file_settings* into) {
    into->house.style = from.house.style;
}

bool read_indent(std::string_view value, file_settings* into) {
    if (value == "tab") {
        into->house.indent_tabs = true;
        return true;
    }
    if (!read_number(value, 1, 8, &into->house.indent_width)) {
        return false;
    }
    // Clears an earlier "tab", which would otherwise hide the width just read.
    into->house.indent_tabs = false;
    return true;
}

std::string show_indent(const file_settings& from) {
    return from.house.indent_tabs ? "tab" : std::to_string(from.house.indent_width);
}

void copy_indent(const file_settings& from, file_settings* into) {
    // Both fields make up one setting: copying only the width 2 over a fallback of "tab" would
    // still show "tab".
    into->house.indent_tabs = from.house.indent_tabs;
    into->house.indent_width = from.house.indent_width;
}

bool read_tab_width(std::string_view value, file_settings* into) {
    return read_number(value, 1, 16, &into->house.tab_width);
}

std::string show_tab_width(const file_settings& from) {
    return std::to_string(from.house.tab_width);
}

void copy_tab_width(const file_settings& from, file_settings* into) {
    into->house.tab_width = from.house.tab_width;
}

}  // namespace setting_fields

const setting_row* find_setting(std::string_view key) {
    for (const setting_row& row : SETTING_ROWS) {
        if (row.key == key) {
            return &row;
        }
    }
    return nullptr;
}

std::size_t setting_index(const setting_row& row) {
    // Pointer subtraction, so `row` must be the table's own element, as find_setting gives, and
    // not a copy.
    return static_cast<std::size_t>(&row - SETTING_ROWS.data());
}

file_settings settings_over(const file_settings& fallback, const file_settings& chosen,
                            const per_setting<bool>& given) {
    file_settings settings = fallback;
    for (std::size_t index = 0; index < SETTING_COUNT; ++index) {
        if (given[index]) {
            // `given` shares the table's order, so the index picks the row whose copy moves that
            // setting.
            SETTING_ROWS[index].copy(chosen, &settings);
        }
    }
    return settings;
}

// Matching is exact, case included: "True" is refused and `flag` keeps its value.
bool read_flag(std::string_view value, bool* flag) {
    for (const char* word : {"true", "yes", "on", "1"}) {
        if (value == word) {
            *flag = true;
            return true;
        }
    }
    for (const char* word : {"false", "no", "off", "0"}) {
        if (value == word) {
            *flag = false;
            return true;
        }
    }
    return false;
}

const char* style_name(indent_style style) {
    return style == indent_style::aligned ? "aligned" : "plain";
}
