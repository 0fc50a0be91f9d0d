// What a formatter run or the filter is asked to do, as the command line gave it, and the
// standard streams it was given.
#ifndef BRAXLE_RUNS_RUN_OPTIONS_H_
#define BRAXLE_RUNS_RUN_OPTIONS_H_

#include <string>
#include <vector>

enum class indent_style { plain, aligned };

struct run_options {
    bool check = false;      ///< -c, --check: write nothing, name the files that would change
    bool diff = false;       ///< -d, --diff: write nothing, print a unified diff
    bool nul_ended = false;  ///< -z: with --check, each name as it is and ended by a NUL byte
    bool no_backup = false;  ///< --no-backup: keep no FILE.bak
    bool bare_blank_lines = false;             ///< --bare-blank-lines
    indent_style style = indent_style::plain;  ///< --style=plain|aligned
    bool verbose = false;                      ///< -v, --verbose: name each file re-indented
    unsigned jobs = 0;  ///< -j N, --jobs=N: files at once (0: the processors available)
    std::vector<std::string> operands;
    std::string stdin_name;  ///< --stdin-name=PATH: the filter's input stands for PATH
    /// Which of the options that settings files also set were given on the command line: those
    /// win over every settings file.
    struct given_options {
        bool backup = false;            ///< --backup or --no-backup
        bool bare_blank_lines = false;  ///< --bare-blank-lines or --no-bare-blank-lines
        bool style = false;             ///< --style=...
    } given;
};

/// Which standard streams were closed when the process started, before /dev/null took their
/// place: the filter has nothing to read or nowhere to write, and says so.
struct closed_streams {
    bool input = false;
    bool output = false;
};

#endif  // BRAXLE_RUNS_RUN_OPTIONS_H_
