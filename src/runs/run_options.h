// What a formatter run or the filter is asked to do, as the command line gave it, and the
// standard streams it was given.
#ifndef BRAXLE_RUNS_RUN_OPTIONS_H_
#define BRAXLE_RUNS_RUN_OPTIONS_H_

#include <string>
#include <vector>

#include "indenter/line_rules.h"
#include "runs/settings/setting_table.h"

/// What a run does with the files it is given, decided once where the command line is read.
enum class run_action {
    rewrite,         ///< re-indent each file in place (or standard input to standard output)
    check,           ///< -c, --check: write nothing, name the files that would change
    diff,            ///< -d, --diff: write nothing, print a unified diff
    guess_style,     ///< --guess-style: print the house style that fits the files
    print_settings,  ///< --print-settings: print the settings each file gets
};

struct run_options {
    run_action action = run_action::rewrite;
    bool nul_ended = false;  ///< -z: with --check, each name as it is and ended by a NUL byte
    /// The settings the command line gave (the defaults for those it did not), and which it
    /// gave: those win over every settings file.
    file_settings settings;
    per_setting<bool> given{};
    bool only_lines = false;        ///< --lines given: only those lines may change
    std::vector<line_range> lines;  ///< --lines=FIRST:LAST, merged
    bool changed = false;           ///< --changed or --staged: the lines git shows
    bool staged = false;            ///< --staged: between the revision and the index
    std::string revision;           ///< --changed=REV, --staged=REV (else HEAD)
    bool verbose = false;           ///< -v, --verbose: name each file re-indented
    unsigned jobs = 0;              ///< -j N, --jobs=N: files at once (0: the processors available)
    std::vector<std::string> operands;
    std::string stdin_name;  ///< --stdin-name=PATH: the filter's input stands for PATH
    /// Standard output was closed when the process began (it is on /dev/null since): what is
    /// meant for it fails to be written, as a write on a closed descriptor does.
    bool stdout_closed = false;
};

/// Whether the run writes the files it is given (else it only prints).
inline bool rewrites(const run_options& options) {
    return options.action == run_action::rewrite;
}

/// Which standard streams were closed when the process started, before /dev/null took their
/// place: the filter has nothing to read or nowhere to write, and says so.
struct closed_streams {
    bool input = false;
    bool output = false;
};

#endif  // BRAXLE_RUNS_RUN_OPTIONS_H_
