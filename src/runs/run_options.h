// What a formatter run or the filter is asked to do, as the command line gave it, and the
// standard streams it was given.
#ifndef BRAXLE_RUNS_RUN_OPTIONS_H_
#define BRAXLE_RUNS_RUN_OPTIONS_H_

#include <map>
#include <string>
#include <vector>

#include "indenter/line_rules.h"

struct run_options {
    bool check = false;      ///< -c, --check: write nothing, name the files that would change
    bool diff = false;       ///< -d, --diff: write nothing, print a unified diff
    bool nul_ended = false;  ///< -z: with --check, each name as it is and ended by a NUL byte
    bool no_backup = false;  ///< --no-backup: keep no FILE.bak
    bool bare_blank_lines = false;             ///< --bare-blank-lines
    indent_style style = indent_style::plain;  ///< --style=plain|aligned
    std::int32_t indent_width = INDENT_WIDTH;  ///< --indent=N: columns per level
    bool indent_tabs = false;                  ///< --indent=tab: a tab per level
    std::int32_t tab_width = 8;                ///< --tab-width=N: the columns of a tab
    bool indent_braces = false;                ///< --indent-braces
    bool use_tabs = false;                     ///< --use-tabs
    bool keep_mixed_indent = false;            ///< --keep-mixed-indent
    bool only_lines = false;                   ///< --lines given: only those lines may change
    std::vector<line_range> lines;             ///< --lines=FIRST:LAST, merged
    bool guess_style = false;  ///< --guess-style: print the house style that fits the files
    bool changed = false;      ///< --changed or --staged: the lines git shows
    bool staged = false;       ///< --staged: between the revision and the index
    std::string revision;      ///< --changed=REV, --staged=REV (else HEAD)
    /// With `changed`: each file's touched lines, by its name as an operand.
    std::map<std::string, std::vector<line_range>> changed_lines;
    bool verbose = false;  ///< -v, --verbose: name each file re-indented
    unsigned jobs = 0;     ///< -j N, --jobs=N: files at once (0: the processors available)
    std::vector<std::string> operands;
    std::string stdin_name;  ///< --stdin-name=PATH: the filter's input stands for PATH
    /// Standard output was closed when the process began (it is on /dev/null since): what is
    /// meant for it fails to be written, as a write on a closed descriptor does.
    bool stdout_closed = false;
    /// Which of the options that settings files also set were given on the command line: those
    /// win over every settings file.
    struct given_options {
        bool backup = false;             ///< --backup or --no-backup
        bool bare_blank_lines = false;   ///< --bare-blank-lines or --no-bare-blank-lines
        bool style = false;              ///< --style=...
        bool indent = false;             ///< --indent=...
        bool tab_width = false;          ///< --tab-width=...
        bool indent_braces = false;      ///< --indent-braces or --no-indent-braces
        bool use_tabs = false;           ///< --use-tabs or --no-use-tabs
        bool keep_mixed_indent = false;  ///< --keep-mixed-indent or --no-keep-mixed-indent
    } given;
};

/// How the run lays out each text.
inline layout_options layout_of(const run_options& options) {
    return {options.style,       options.bare_blank_lines, options.indent_width,
            options.indent_tabs, options.tab_width,        options.indent_braces,
            options.use_tabs,    options.keep_mixed_indent};
}

/// Which standard streams were closed when the process started, before /dev/null took their
/// place: the filter has nothing to read or nowhere to write, and says so.
struct closed_streams {
    bool input = false;
    bool output = false;
};

#endif  // BRAXLE_RUNS_RUN_OPTIONS_H_
