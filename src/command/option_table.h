// The options of a run that are not settings: what the run does (--check, --diff, the reports),
// which lines it may change, how it runs. Each described once: its spellings, its value, its
// help and what it sets. The settings (house style, backup) are the rows of the settings table,
// which the command line reads too.
#ifndef BRAXLE_COMMAND_OPTION_TABLE_H_
#define BRAXLE_COMMAND_OPTION_TABLE_H_

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "runs/run_options.h"

/// The form of a run.
enum class run_form {
    classic,         ///< exactly one file and nothing else: banner, trace, backup, the fixed texts
    formatter,       ///< options, several files or a directory: silent, one line per failure
    filter,          ///< "-": standard input to standard output
    print_settings,  ///< --print-settings: the settings that apply to each operand
    help,            ///< -h, --help
    version,         ///< -V, --version
    usage_error,     ///< a command line the formatter cannot take
};

/// Which of the options that choose what a run does were given, to tell the ones that cannot
/// go together.
struct actions_asked {
    bool check = false;
    bool diff = false;
    bool guess_style = false;
    bool print_settings = false;
    bool changed = false;
    bool staged = false;
};

/// What the command line asks for.
struct command_line {
    run_form form = run_form::formatter;
    run_options options;
    actions_asked asked;
    std::string problem;  ///< for usage_error: what is wrong
};

/// How an option takes its value.
enum class option_value {
    none,      ///< --name alone
    required,  ///< --name=VALUE or --name VALUE (and, for a short name, -xVALUE)
    attached,  ///< --name=VALUE only
    optional,  ///< --name, or --name=VALUE
};

struct option_row {
    std::string_view short_name;  ///< "-c", or empty
    std::string_view long_name;   ///< "--check", or empty
    option_value value;
    std::string_view value_name;  ///< for --help: "N", "REV", "PATH"
    std::string_view help;
    /// Takes the option, spelt `spelled` (its short or long name), with `value` when it was
    /// given one; false, with `line->problem` set, when the value is wrong.
    bool (*take)(command_line* line, std::string_view spelled, std::string_view value,
                 bool has_value);
};

/// The options that are not settings, in the order --help lists them.
inline constexpr std::size_t OPTION_COUNT = 14;
extern const std::array<option_row, OPTION_COUNT> OPTION_ROWS;

#endif  // BRAXLE_COMMAND_OPTION_TABLE_H_
