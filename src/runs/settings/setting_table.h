// Every setting described once: its key in a settings file (and its option on the command line,
// --key), how it is spelt there, the values it takes, the field of a file's settings it sets and
// its help. The command line, settings files, "the command line wins", --print-settings,
// --guess-style and --help are all driven by this table: a new setting is one row here and its
// use in the indenter.
#ifndef BRAXLE_RUNS_SETTINGS_SETTING_TABLE_H_
#define BRAXLE_RUNS_SETTINGS_SETTING_TABLE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "indenter/house_style.h"

/// What one file is handled with: its house style, and whether its old text is kept.
struct file_settings {
    house_style house;
    bool backup = true;  ///< keep FILE.bak
};

/// How a setting is spelt on the command line.
enum class setting_form {
    flag,   ///< --key sets it, --no-key clears it; in a settings file, true or false
    value,  ///< --key=VALUE or --key VALUE
};

struct setting_row {
    std::string_view key;  ///< in a settings file, and the long option --key
    setting_form form;
    std::string_view values;  ///< what it takes, as --help shows it: "plain|aligned", "N|tab"
    std::string_view takes;   ///< what a value it does not take is told: "plain or aligned"
    /// Sets the field from `value` as written; false when it takes no such value.
    bool (*read)(std::string_view value, file_settings* into);
    /// The field's value as a settings file writes it.
    std::string (*show)(const file_settings& from);
    /// Copies the field (every field it stands for) from `from` into `into`.
    void (*copy)(const file_settings& from, file_settings* into);
    /// The first line of its help (for a value, what --key=VALUE does), and, for a flag, what
    /// --no-key does.
    std::string_view help;
    std::string_view off_help;
    /// Written by --guess-style with every style it proposes, whatever its value (the others
    /// only when they differ from the default).
    bool always_proposed;
};

/// The words a flag's value is read from in a settings file: true, yes, on, 1 and false, no,
/// off, 0.
bool read_flag(std::string_view value, bool* flag);

/// How each kind of setting is read, shown and copied.
namespace setting_fields {

// Where a flag lives: in the house style, or among the file's other settings.
template <bool house_style::*field>
struct house_flag {
    static bool& of(file_settings& settings) { return settings.house.*field; }
    static bool of(const file_settings& settings) { return settings.house.*field; }
};

template <bool file_settings::*field>
struct file_flag {
    static bool& of(file_settings& settings) { return settings.*field; }
    static bool of(const file_settings& settings) { return settings.*field; }
};

template <typename field>
bool read_flag_into(std::string_view value, file_settings* into) {
    return read_flag(value, &field::of(*into));
}

template <typename field>
std::string show_flag(const file_settings& from) {
    return field::of(from) ? "true" : "false";
}

template <typename field>
void copy_flag(const file_settings& from, file_settings* into) {
    field::of(*into) = field::of(from);
}

// A flag's row: `field` in the house style, or among the file's other settings.
template <typename field>
constexpr setting_row flag_row(std::string_view key, std::string_view help,
                               std::string_view off_help) {
    return {key,
            setting_form::flag,
            "true|false",
            "true or false",
            read_flag_into<field>,
            show_flag<field>,
            copy_flag<field>,
            help,
            off_help,
            false};
}

template <bool house_style::*field>
constexpr setting_row house_flag_row(std::string_view key, std::string_view help,
                                     std::string_view off_help) {
    return flag_row<house_flag<field>>(key, help, off_help);
}

template <bool file_settings::*field>
constexpr setting_row file_flag_row(std::string_view key, std::string_view help,
                                    std::string_view off_help) {
    return flag_row<file_flag<field>>(key, help, off_help);
}

bool read_style(std::string_view value, file_settings* into);
std::string show_style(const file_settings& from);
void copy_style(const file_settings& from, file_settings* into);
/// A number of columns a level, or "tab": one tab a level (the width is then left as it is).
bool read_indent(std::string_view value, file_settings* into);
std::string show_indent(const file_settings& from);
void copy_indent(const file_settings& from, file_settings* into);
bool read_tab_width(std::string_view value, file_settings* into);
std::string show_tab_width(const file_settings& from);
void copy_tab_width(const file_settings& from, file_settings* into);

}  // namespace setting_fields

/// The settings, in the order --print-settings lists them. A new setting is a row here.
inline constexpr auto SETTING_ROWS = std::to_array<setting_row>({
    {"style", setting_form::value, "plain|aligned", "plain or aligned", setting_fields::read_style,
     setting_fields::show_style, setting_fields::copy_style,
     "plain (the default): the rules above; aligned: K&R layout that keeps well-formatted code "
     "as it is and repairs damaged indentation (bodies of if, for, while, else and do without "
     "braces one level in, continuation lines kept or aligned after the open parenthesis, "
     "comments and directives kept in place, tabs inside lines kept)",
     "", true},
    setting_fields::house_flag_row<&house_style::bare_blank_lines>(
        "bare-blank-lines", "write kept blank lines without indentation",
        "indent kept blank lines (the default)"),
    setting_fields::file_flag_row<&file_settings::backup>("backup", "keep FILE.bak (the default)",
                                                          "keep no FILE.bak"),
    {"indent", setting_form::value, "N|tab", "a number of columns from 1 to 8, or tab",
     setting_fields::read_indent, setting_fields::show_indent, setting_fields::copy_indent,
     "N columns a level, 1 to 8 (default 4); tab: one tab a level (alignment within a level in "
     "spaces)",
     "", true},
    {"tab-width", setting_form::value, "N", "a number of columns from 1 to 16",
     setting_fields::read_tab_width, setting_fields::show_tab_width, setting_fields::copy_tab_width,
     "the columns of a tab, for measuring (default 8)", "", true},
    setting_fields::house_flag_row<&house_style::indent_braces>(
        "indent-braces",
        "aligned style: a brace on a line of its own that opens the body of if, else, for, "
        "while, do or switch, or a case's block, one level in and what it holds one level "
        "further (the GNU layout, with --indent=2)",
        "such braces at their statement's level (the default)"),
    setting_fields::house_flag_row<&house_style::use_tabs>(
        "use-tabs",
        "with --indent=N: write indentation with a tab for every tab width of columns, then "
        "spaces",
        "write indentation with spaces alone (the default)"),
    setting_fields::house_flag_row<&house_style::keep_mixed_indent>(
        "keep-mixed-indent",
        "aligned style: a line whose indentation already measures the columns due keeps its "
        "tabs and spaces",
        "write every line's indentation anew (the default)"),
});

inline constexpr std::size_t SETTING_COUNT = SETTING_ROWS.size();

/// The row of the setting `key`, or nullptr when there is none.
const setting_row* find_setting(std::string_view key);

/// The index of `row` in SETTING_ROWS.
std::size_t setting_index(const setting_row& row);

/// For each setting, in the order of SETTING_ROWS: given on the command line, or the line of a
/// settings file that sets it (0: not set).
template <typename T>
using per_setting = std::array<T, SETTING_COUNT>;

/// The settings of a file: `given` ones from `chosen`, the rest from `fallback`.
file_settings settings_over(const file_settings& fallback, const file_settings& chosen,
                            const per_setting<bool>& given);

/// The word a settings file (and --print-settings) uses for `style`.
const char* style_name(indent_style style);

#endif  // BRAXLE_RUNS_SETTINGS_SETTING_TABLE_H_
