// The text of a settings file (.braxle) read into values, with no I/O: `key = value` lines,
// comments and blank lines. The grammar is in the README's Settings section; the keys are the
// rows of the settings table, and `exclude`, which only a settings file gives and may repeat.
#ifndef BRAXLE_RUNS_SETTINGS_SETTINGS_TEXT_H_
#define BRAXLE_RUNS_SETTINGS_SETTINGS_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runs/settings/setting_table.h"

/// What is wrong with a settings file; the first problem found is the one said.
enum class settings_fault {
    none,
    no_equals_sign,  ///< a line that is neither blank, a comment nor `key = value`
    unknown_key,     ///< `key`
    bad_value,       ///< `value` is not one `key` takes; `detail` says which it takes
    repeated_key,    ///< `key` set again; `detail` holds the line of its first setting
    unreadable,      ///< the file could not be opened or read; `error` says why
    not_regular,     ///< a directory, a FIFO, a device
    symbolic_link,   ///< never followed
    too_large,       ///< longer than SETTINGS_MAX_BYTES
};

/// A problem of a settings file and where it is.
struct settings_problem {
    settings_fault what = settings_fault::none;
    unsigned long line = 0;  ///< 1-based; 0 for a problem of the whole file
    std::string key;
    std::string value;
    std::string detail;
    int error = 0;

    explicit operator bool() const { return what != settings_fault::none; }
};

/// One `exclude` pattern and its line.
struct exclude_pattern {
    std::string pattern;
    unsigned long line = 0;
};

/// Everything one settings file says.
struct settings_values {
    file_settings values;                ///< what it sets; the defaults where it sets nothing
    per_setting<unsigned long> lines{};  ///< the line that sets each setting (0: not set)
    std::vector<exclude_pattern> excludes;
};

/// Reads the text of a settings file into `values`; gives the first problem, or none. Values
/// read before a problem are kept, but a file with a problem must not be used.
settings_problem parse_settings(std::string_view text, settings_values* values);

#endif  // BRAXLE_RUNS_SETTINGS_SETTINGS_TEXT_H_
