// The command line: which form of the run it asks for, and its options and operands.
#ifndef BRAXLE_COMMAND_ARGUMENTS_H_
#define BRAXLE_COMMAND_ARGUMENTS_H_

#include <functional>
#include <string>
#include <vector>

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

/// What the command line asks for.
struct command_line {
    run_form form = run_form::formatter;
    run_options options;
    std::string problem;              ///< for usage_error: what is wrong
    bool print_settings = false;      ///< --print-settings was given
    bool changed_and_staged = false;  ///< both --changed and --staged were given
};

/// Reads `argv` (`argc` entries, the program's name first). Options are recognised only by their
/// exact spelling; every other argument is a file name; "--" ends the options. `is_directory`
/// tells whether a name leads to a directory (a lone directory operand is a formatter run).
command_line parse_command_line(int argc, char** argv,
                                const std::function<bool(const char*)>& is_directory);

/// The text of --help.
std::string usage_text();

/// The short usage printed after a usage error, on standard error.
std::string short_usage();

#endif  // BRAXLE_COMMAND_ARGUMENTS_H_
