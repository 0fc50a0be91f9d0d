/*
 * Holds the options the command line parser looks through, with the function that records each one
 * in the command_line. The parser matches the spelling and cuts out the value; the function stores
 * it, or puts a message in line->problem and returns false, which ends parsing with a usage error.
 * Options that exclude each other are both recorded here and turned down only after the whole line
 * is read. The parser also calls these functions on a scratch command_line just to recognise an
 * option, so they must change nothing but the line they are given.
 */
#include "command/option_table.h"

#include <charconv>
#include <cstdint>
#include <vector>

namespace {

// Reads the number of jobs in `text`; false when it is not a whole number from 1 to 1024.
bool read_jobs(std::string_view text, unsigned* jobs) {
    unsigned value = 0;
    // from_chars stops at the first character that is not a digit, so "8x" is refused because end
    // falls short of the text's end. Signs, leading spaces and numbers too big for unsigned are
    // refused too, and *jobs then keeps its old value.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 1 ||
        value > 1024) {
        return false;
    }
    *jobs = value;
    return true;
}

// Reads FIRST:LAST, two line numbers from 1 with FIRST no greater than LAST.
bool read_range(std::string_view text, std::vector<line_range>* ranges) {
    // Splits at the first colon: "12:40" gives 12 and 40, while "1:2:3" leaves "2:3" for the
    // second number, which is refused at its colon.
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    line_range range;
    auto read_number = [](std::string_view digits, std::uint64_t* number) {
        const char* end = digits.data() + digits.size();
        auto [stop, error] = std::from_chars(digits.data(), end, *number);
        return !digits.empty() && error == std::errc() && stop == end && *number >= 1;
    };
    // The order is compared only once both numbers are read. "5:5" passes and selects one line;
    // "9:3" does not.
    if (!read_number(text.substr(0, colon), &range.first) ||
        !read_number(text.substr(colon + 1), &range.last) || range.first > range.last) {
        return false;
    }
    // Ranges add up over repeated options, in the order given; with_operands merges them after
    // parsing.
    ranges->push_back(range);
    return true;
}

// Says what is wrong with the option's value; gives false for the caller to return.
bool wrong(command_line* line, std::string problem) {
    line->problem = std::move(problem);
    return false;
}

// Only notes the request; action_asked picks the action once clashing options are ruled out.
bool take_check(command_line* line, std::string_view, std::string_view, bool) {
    line->asked.check = true;
    return true;
}

bool take_diff(command_line* line, std::string_view, std::string_view, bool) {
    line->asked.diff = true;
    return true;
}

bool take_nul_ended(command_line* line, std::string_view, std::string_view, bool) {
    line->options.nul_ended = true;
    return true;
}

// --changed[=REV] and --staged[=REV]; a later one of the same kind names the revision anew.
bool take_change(command_line* line, std::string_view revision, bool has_revision, bool staged) {
    (staged ? line->asked.staged : line->asked.changed) = true;
    // Set for both kinds, while asked keeps them apart so that clash can refuse the two together.
    line->options.changed = true;
    line->options.staged = staged;
    // "--changed" alone leaves the revision as it was, even one named by an earlier option;
    // "--changed=" arrives as an empty value and is refused.
    if (has_revision) {
        if (revision.empty()) {
            return wrong(line, std::string(staged ? "--staged=" : "--changed=") +
                                   " needs a revision after the '='");
        }
        line->options.revision = std::string(revision);
    }
    return true;
}

bool take_changed(command_line* line, std::string_view, std::string_view revision,
                  bool has_revision) {
    return take_change(line, revision, has_revision, false);
}

bool take_staged(command_line* line, std::string_view, std::string_view revision,
                 bool has_revision) {
    return take_change(line, revision, has_revision, true);
}

bool take_lines(command_line* line, std::string_view, std::string_view range, bool has_range) {
    // has_range is false when --lines is the last argument, with nothing after it to read.
    if (!has_range || !read_range(range, &line->options.lines)) {
        return wrong(line,
                     "--lines takes FIRST:LAST, two line numbers from 1 with FIRST no greater "
                     "than LAST");
    }
    line->options.only_lines = true;
    return true;
}

bool take_guess_style(command_line* line, std::string_view, std::string_view, bool) {
    line->asked.guess_style = true;
    return true;
}

bool take_print_settings(command_line* line, std::string_view, std::string_view, bool) {
    line->asked.print_settings = true;
    return true;
}

bool take_stdin_name(command_line* line, std::string_view, std::string_view path, bool) {
    // Reached by "--stdin-name=" with nothing after it; the bare name does not match a row whose
    // value must be attached.
    if (path.empty()) {
        return wrong(line, "--stdin-name needs a path");
    }
    line->options.stdin_name = std::string(path);
    return true;
}

bool take_verbose(command_line* line, std::string_view, std::string_view, bool) {
    line->options.verbose = true;
    return true;
}

// The message repeats the spelling used, -j or --jobs. The last number given wins.
bool take_jobs(command_line* line, std::string_view spelled, std::string_view jobs, bool has_jobs) {
    if (!has_jobs || !read_jobs(jobs, &line->options.jobs)) {
        return wrong(line, std::string(spelled) + " needs a number of jobs from 1 to 1024");
    }
    return true;
}

bool take_help(command_line* line, std::string_view, std::string_view, bool) {
    line->form = run_form::help;
    return true;
}

bool take_version(command_line* line, std::string_view, std::string_view, bool) {
    // Help wins over version in either order, since take_help overwrites the form without looking.
    // Parsing goes on after both, so a bad option later in the line still gives a usage error.
    if (line->form != run_form::help) {
        line->form = run_form::version;
    }
    return true;
}

bool take_end_of_options(command_line*, std::string_view, std::string_view, bool) {
    return true;  // the parser reads "--" itself
}

}  // namespace

// A new row needs OPTION_COUNT raised: one row too many does not compile, and one too few leaves a
// row with empty names and a null take. Names are matched as prefixes, but what remains must be
// empty or a well-formed value, so the "--" row does not catch "--check".
const std::array<option_row, OPTION_COUNT> OPTION_ROWS = {{
    {"-c", "--check", option_value::none, "",
     "write nothing; list the files whose text would change", take_check},
    {"-d", "--diff", option_value::none, "", "write nothing; print a unified diff of those files",
     take_diff},
    {"-z", "", option_value::none, "",
     "with --check: end each name with a NUL byte instead of a newline, and quote none (for "
     "xargs -0)",
     take_nul_ended},
    {"", "--changed", option_value::optional, "REV",
     "change only the lines that differ between REV (default HEAD) and the working tree, as "
     "git sees them, in the FILEs named or, without any, every changed .c and .h file of the "
     "repository",
     take_changed},
    {"", "--staged", option_value::optional, "REV",
     "the same between REV and the index, in files whose working text equals the index (for "
     "commit hooks)",
     take_staged},
    {"", "--lines", option_value::required, "FIRST:LAST",
     "change only lines FIRST to LAST (from 1; repeatable; with one FILE or -); every other "
     "line stays as it is",
     take_lines},
    {"", "--guess-style", option_value::none, "",
     "write nothing; print the indentation that would change the fewest lines of the FILEs, as "
     "settings to commit",
     take_guess_style},
    {"", "--print-settings", option_value::none, "",
     "print the settings each FILE gets, and from where", take_print_settings},
    {"", "--stdin-name", option_value::attached, "PATH",
     "with -: the input is PATH's text: PATH's settings apply, and PATH is its name in "
     "messages and output",
     take_stdin_name},
    {"-v", "--verbose", option_value::none, "", "name every file re-indented, on standard error",
     take_verbose},
    {"-j", "--jobs", option_value::required, "N",
     "re-indent N files at once (default: the processors)", take_jobs},
    {"-h", "--help", option_value::none, "", "show this help and exit", take_help},
    {"-V", "--version", option_value::none, "", "show the version and exit", take_version},
    {"", "--", option_value::none, "", "every argument after this is a file name",
     take_end_of_options},
}};
