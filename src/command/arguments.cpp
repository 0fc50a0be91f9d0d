#include "command/arguments.h"

#include <charconv>
#include <cstdint>
#include <string_view>
#include <vector>

#include "runs/output/quote_name.h"

namespace {

// Reads the number of jobs in `text`; false when it is not a whole number from 1 to 1024.
bool read_jobs(std::string_view text, unsigned* jobs) {
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > 1024) {
        return false;
    }
    *jobs = value;
    return true;
}

// The layout switches given as --X or --no-X: where each is kept, and that it was given.
struct layout_switch {
    std::string_view name;  // X
    bool run_options::*value;
    bool run_options::given_options::*given;
};

constexpr layout_switch LAYOUT_SWITCHES[] = {
    {"keep-mixed-indent", &run_options::keep_mixed_indent,
     &run_options::given_options::keep_mixed_indent},
    {"use-tabs", &run_options::use_tabs, &run_options::given_options::use_tabs},
    {"indent-braces", &run_options::indent_braces, &run_options::given_options::indent_braces},
    {"bare-blank-lines", &run_options::bare_blank_lines,
     &run_options::given_options::bare_blank_lines},
};

// Takes `arg` when it is --X or --no-X of a layout switch; gives whether it was one.
bool take_switch(std::string_view arg, run_options* options) {
    if (arg.substr(0, 2) != "--") {
        return false;
    }
    std::string_view name = arg.substr(2);
    const bool off = name.substr(0, 3) == "no-";
    name.remove_prefix(off ? 3 : 0);
    for (const layout_switch& known : LAYOUT_SWITCHES) {
        if (name == known.name) {
            options->*known.value = !off;
            options->given.*known.given = true;
            return true;
        }
    }
    return false;
}

bool read_style(std::string_view name, indent_style* style) {
    if (name == "plain") {
        *style = indent_style::plain;
    } else if (name == "aligned") {
        *style = indent_style::aligned;
    } else {
        return false;
    }
    return true;
}

// Reads a whole number from `least` to `most`.
bool read_number_within(std::string_view text, std::int32_t least, std::int32_t most,
                        std::int32_t* number) {
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, *number);
    return !text.empty() && error == std::errc() && stop == end && *number >= least &&
           *number <= most;
}

// Reads the value of --indent: a number of columns from 1 to 8, or "tab".
bool read_indent(std::string_view text, run_options* options) {
    if (text == "tab") {
        options->indent_tabs = true;
        return true;
    }
    options->indent_tabs = false;
    return read_number_within(text, 1, 8, &options->indent_width);
}

constexpr const char* INDENT_PROBLEM = "--indent takes a number of columns from 1 to 8, or tab";
constexpr const char* TAB_WIDTH_PROBLEM = "--tab-width takes a number of columns from 1 to 16";

// Reads FIRST:LAST, two line numbers from 1 with FIRST no greater than LAST.
bool read_range(std::string_view text, std::vector<line_range>* ranges) {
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
    if (!read_number(text.substr(0, colon), &range.first) ||
        !read_number(text.substr(colon + 1), &range.last) || range.first > range.last) {
        return false;
    }
    ranges->push_back(range);
    return true;
}

constexpr const char* RANGE_PROBLEM =
    "--lines takes FIRST:LAST, two line numbers from 1 with FIRST no greater than LAST";

// Takes the option `arg` (with `next`, the argument after it, for -j); gives how many
// arguments it used: 0 when `arg` is not an option, -1 when its value is wrong.
int take_option(command_line* line, std::string_view arg, const char* next) {
    if (arg == "-c" || arg == "--check") {
        line->options.check = true;
    } else if (arg == "-d" || arg == "--diff") {
        line->options.diff = true;
    } else if (arg == "-z") {
        line->options.nul_ended = true;
    } else if (arg == "--backup" || arg == "--no-backup") {
        line->options.no_backup = arg == "--no-backup";  // the last one given wins
        line->options.given.backup = true;
    } else if (take_switch(arg, &line->options)) {
        // --X or --no-X of a layout switch: the last one given wins.
    } else if (arg == "--style") {
        if (next == nullptr || !read_style(next, &line->options.style)) {
            line->problem = "--style takes plain or aligned";
            return -1;
        }
        line->options.given.style = true;
        return 2;
    } else if (arg.substr(0, 8) == "--style=") {
        if (!read_style(arg.substr(8), &line->options.style)) {
            line->problem = "--style takes plain or aligned";
            return -1;
        }
        line->options.given.style = true;
    } else if (arg == "--indent" || arg == "--tab-width") {
        const bool indent = arg == "--indent";
        if (next == nullptr ||
            !(indent ? read_indent(next, &line->options)
                     : read_number_within(next, 1, 16, &line->options.tab_width))) {
            line->problem = indent ? INDENT_PROBLEM : TAB_WIDTH_PROBLEM;
            return -1;
        }
        (indent ? line->options.given.indent : line->options.given.tab_width) = true;
        return 2;
    } else if (arg.substr(0, 9) == "--indent=") {
        if (!read_indent(arg.substr(9), &line->options)) {
            line->problem = INDENT_PROBLEM;
            return -1;
        }
        line->options.given.indent = true;
    } else if (arg.substr(0, 12) == "--tab-width=") {
        if (!read_number_within(arg.substr(12), 1, 16, &line->options.tab_width)) {
            line->problem = TAB_WIDTH_PROBLEM;
            return -1;
        }
        line->options.given.tab_width = true;
    } else if (arg == "--lines") {
        if (next == nullptr || !read_range(next, &line->options.lines)) {
            line->problem = RANGE_PROBLEM;
            return -1;
        }
        line->options.only_lines = true;
        return 2;
    } else if (arg.substr(0, 8) == "--lines=") {
        if (!read_range(arg.substr(8), &line->options.lines)) {
            line->problem = RANGE_PROBLEM;
            return -1;
        }
        line->options.only_lines = true;
    } else if (arg == "--guess-style") {
        line->options.guess_style = true;
    } else if (arg == "--changed" || arg == "--staged" || arg.substr(0, 10) == "--changed=" ||
               arg.substr(0, 9) == "--staged=") {
        const bool staged = arg[2] == 's';
        // Both asked for would leave one of them silently unheeded: a usage error below.
        line->changed_and_staged =
            line->changed_and_staged || (line->options.changed && line->options.staged != staged);
        line->options.changed = true;
        line->options.staged = staged;
        if (arg.find('=') == std::string_view::npos) {
            return 1;
        }
        line->options.revision = std::string(arg.substr(staged ? 9 : 10));
        if (line->options.revision.empty()) {
            line->problem = std::string(arg) + " needs a revision after the '='";
            return -1;
        }
    } else if (arg.substr(0, 13) == "--stdin-name=") {
        if (arg.size() == 13) {
            line->problem = "--stdin-name needs a path";
            return -1;
        }
        line->options.stdin_name = arg.substr(13);
    } else if (arg == "--print-settings") {
        line->print_settings = true;
    } else if (arg == "-v" || arg == "--verbose") {
        line->options.verbose = true;
    } else if (arg == "-h" || arg == "--help") {
        line->form = run_form::help;
    } else if (arg == "-V" || arg == "--version") {
        if (line->form != run_form::help) {
            line->form = run_form::version;
        }
    } else if (arg == "-j" || arg == "--jobs") {
        if (next == nullptr || !read_jobs(next, &line->options.jobs)) {
            line->problem = std::string(arg) + " needs a number of jobs from 1 to 1024";
            return -1;
        }
        return 2;
    } else if (arg.size() > 2 && arg.substr(0, 2) == "-j" &&
               arg.find_first_not_of("0123456789", 2) == std::string_view::npos) {
        if (!read_jobs(arg.substr(2), &line->options.jobs)) {  // -jN, as make takes it
            line->problem = "-j needs a number of jobs from 1 to 1024";
            return -1;
        }
    } else if (arg.substr(0, 7) == "--jobs=") {
        if (!read_jobs(arg.substr(7), &line->options.jobs)) {
            line->problem = "--jobs needs a number of jobs from 1 to 1024";
            return -1;
        }
    } else {
        return 0;
    }
    return 1;
}

bool is_option(std::string_view arg) {
    command_line scratch;
    return arg == "--" || take_option(&scratch, arg, "1") != 0;
}

command_line usage_error(std::string problem) {
    command_line line;
    line.form = run_form::usage_error;
    line.problem = std::move(problem);
    return line;
}

// --print-settings: every operand is a path to describe, and nothing is re-indented.
command_line settings_to_print(command_line line) {
    if (line.options.check || line.options.diff || line.options.nul_ended) {
        return usage_error("--print-settings cannot be used with --check, --diff or -z");
    }
    if (line.options.operands.empty()) {
        return usage_error("no file named");
    }
    for (const std::string& operand : line.options.operands) {
        if (operand == "-") {
            return usage_error("--print-settings takes files: name standard input's file instead");
        }
    }
    line.form = run_form::print_settings;
    return line;
}

}  // namespace

command_line parse_command_line(int argc, char** argv,
                                const std::function<bool(const char*)>& is_directory) {
    command_line line;
    if (argc == 2 && !is_option(argv[1]) && std::string_view(argv[1]) != "-" &&
        !is_directory(argv[1])) {
        line.form = run_form::classic;
        line.options.operands.emplace_back(argv[1]);
        return line;
    }
    bool options_ended = false;
    for (int index = 1; index < argc; ++index) {
        std::string_view arg = argv[index];
        if (!options_ended) {
            if (arg == "--") {
                options_ended = true;
                continue;
            }
            int used = take_option(&line, arg, index + 1 < argc ? argv[index + 1] : nullptr);
            if (used < 0) {
                return usage_error(line.problem);
            }
            if (used > 0) {
                index += used - 1;
                continue;
            }
            // A long option this braxle does not know (a misspelling, or one of a newer
            // version) must not become a file name while the other files are rewritten.
            if (arg.size() > 2 && arg.substr(0, 2) == "--") {
                return usage_error("unknown option " + message_quote(arg) +
                                   " (a file whose name begins with '--' goes after '--')");
            }
        }
        line.options.operands.emplace_back(arg);
    }
    if (line.form == run_form::help || line.form == run_form::version) {
        return line;
    }
    if (line.options.check && line.options.diff) {
        return usage_error("--check and --diff cannot be used together");
    }
    if (line.print_settings) {
        return settings_to_print(std::move(line));
    }
    if (line.options.nul_ended && !line.options.check) {
        return usage_error("-z needs --check");
    }
    if (line.options.guess_style && (line.options.check || line.options.diff ||
                                     line.options.changed || line.options.only_lines)) {
        return usage_error(
            "--guess-style cannot be used with --check, --diff, --lines, --changed "
            "or --staged");
    }
    if (line.changed_and_staged) {
        return usage_error("--changed and --staged cannot be used together");
    }
    if (line.options.changed && line.options.only_lines) {
        return usage_error("--lines cannot be used with --changed or --staged");
    }
    if (line.options.operands.empty() && !line.options.changed) {
        return usage_error("no file named");
    }
    for (const std::string& operand : line.options.operands) {
        if (operand == "-") {
            if (line.options.operands.size() != 1) {
                return usage_error("- (standard input) cannot be named with other files");
            }
            if (line.options.changed) {
                return usage_error("--changed and --staged need files in a git repository, not -");
            }
            if (line.options.guess_style) {
                return usage_error("--guess-style reads files, not -");
            }
            line.form = run_form::filter;
        }
    }
    if (line.options.only_lines &&
        (line.options.operands.size() != 1 || is_directory(line.options.operands[0].c_str()))) {
        return usage_error("--lines needs one file, or - for standard input");
    }
    merge_ranges(&line.options.lines);
    if (!line.options.stdin_name.empty() && line.form != run_form::filter) {
        return usage_error("--stdin-name needs - (standard input)");
    }
    return line;
}

std::string short_usage() {
    return "usage: braxle FILE\n"
           "       braxle [OPTION]... FILE|DIRECTORY...\n"
           "       braxle [OPTION]... -\n"
           "Try 'braxle --help' for more information.\n";
}

std::string usage_text() {
    return "usage: braxle FILE\n"
           "       braxle [OPTION]... FILE|DIRECTORY...\n"
           "       braxle [OPTION]... -\n"
           "\n"
           "Re-indent C source: four spaces per brace nesting level, case and default labels\n"
           "and '} else {' lines one level out, tabs as spaces, no trailing spaces, runs of\n"
           "blank lines reduced to one.\n"
           "\n"
           "braxle FILE (one file, no option) is the classic run: it prints a banner on\n"
           "standard error and every analysed line on standard output, keeps the old text\n"
           "as FILE.bak, and after an error waits for the Enter key when at a terminal.\n"
           "\n"
           "Every other form is silent on success and re-indents each FILE in place (FILE.bak\n"
           "keeps the old text); a file that needs no change is left untouched. A DIRECTORY\n"
           "stands for every file below it whose name ends in .c or .h, hidden entries and\n"
           "symbolic links inside it left out. '-' reads standard input and writes the\n"
           "re-indented text to standard output.\n"
           "\n"
           "Settings: each file takes the settings of the nearest .braxle file in its\n"
           "directory or above (the classic run reads none); options given here win.\n"
           "Its lines are 'key = value', '#' begins a comment at the start of a line or\n"
           "after a space:\n"
           "  style = plain|aligned          bare-blank-lines = true|false\n"
           "  indent = N|tab                 tab-width = N\n"
           "  indent-braces = true|false     use-tabs = true|false\n"
           "  keep-mixed-indent = true|false backup = true|false\n"
           "  exclude = PATTERN              (a gitignore-style glob, relative to the\n"
           "                                 .braxle; may repeat)\n"
           "Excluded files are left alone, also when named. A bad .braxle leaves every\n"
           "file it governs alone, is reported, and makes the status 2.\n"
           "\n"
           "--check and --diff write a name that holds a control character, '\"', '\\' or a\n"
           "byte above 127 in double quotes with C escapes, as git does (--diff also one\n"
           "that starts or ends with a space), so that every name reads back as itself.\n"
           "\n"
           "In every form but the classic run, the lines from a comment line '/* braxle off */'\n"
           "(or '// braxle off') through the next '/* braxle on */' are left as they are.\n"
           "\n"
           "Options:\n"
           "  -c, --check           write nothing; list the files whose text would change\n"
           "  -d, --diff            write nothing; print a unified diff of those files\n"
           "  -z                    with --check: end each name with a NUL byte instead of a\n"
           "                        newline, and quote none (for xargs -0)\n"
           "      --no-backup       keep no FILE.bak\n"
           "      --backup          keep FILE.bak (the default)\n"
           "      --bare-blank-lines  write kept blank lines without indentation\n"
           "      --changed[=REV]   change only the lines that differ between REV (default\n"
           "                        HEAD) and the working tree, as git sees them, in the\n"
           "                        FILEs named or, without any, every changed .c and .h\n"
           "                        file of the repository\n"
           "      --staged[=REV]    the same between REV and the index, in files whose\n"
           "                        working text equals the index (for commit hooks)\n"
           "      --indent=N        N columns a level, 1 to 8 (default 4)\n"
           "      --indent=tab      one tab a level (alignment within a level in spaces)\n"
           "      --indent-braces   aligned style: a brace on a line of its own that opens\n"
           "                        the body of if, else, for, while, do or switch, or a\n"
           "                        case's block, one level in and what it holds one level\n"
           "                        further (the GNU layout, with --indent=2)\n"
           "      --no-indent-braces  such braces at their statement's level (the default)\n"
           "      --tab-width=N     the columns of a tab, for measuring (default 8)\n"
           "      --use-tabs        with --indent=N: write indentation with a tab for every\n"
           "                        tab width of columns, then spaces\n"
           "      --no-use-tabs     write indentation with spaces alone (the default)\n"
           "      --keep-mixed-indent  aligned style: a line whose indentation already\n"
           "                        measures the columns due keeps its tabs and spaces\n"
           "      --no-keep-mixed-indent  write every line's indentation anew (the default)\n"
           "      --guess-style     write nothing; print the indentation that would change\n"
           "                        the fewest lines of the FILEs, as settings to commit\n"
           "      --lines=FIRST:LAST  change only lines FIRST to LAST (from 1; repeatable;\n"
           "                        with one FILE or -); every other line stays as it is\n"
           "      --no-bare-blank-lines  indent kept blank lines (the default)\n"
           "      --style=STYLE     plain (the default): the rules above; aligned: K&R\n"
           "                        layout that keeps well-formatted code as it is and\n"
           "                        repairs damaged indentation (bodies of if, for, while,\n"
           "                        else and do without braces one level in, continuation\n"
           "                        lines kept or aligned after the open parenthesis,\n"
           "                        comments and directives kept in place, tabs inside\n"
           "                        lines kept)\n"
           "      --stdin-name=PATH  with -: the input is PATH's text: PATH's settings\n"
           "                        apply, and PATH is its name in messages and output\n"
           "      --print-settings  print the settings each FILE gets, and from where\n"
           "  -v, --verbose         name every file re-indented, on standard error\n"
           "  -j, --jobs=N          re-indent N files at once (default: the processors)\n"
           "  -h, --help            show this help and exit\n"
           "  -V, --version         show the version and exit\n"
           "      --                every argument after this is a file name\n"
           "\n"
           "Exit status: 0 when every file was handled (with --check or --diff: when none\n"
           "would change), 1 when a file could not be re-indented (with --check or --diff:\n"
           "when some would change), 2 on a usage error, a .braxle that cannot be used\n"
           "or, with --check or --diff, any error. The classic run exits with 0 or 1.\n";
}
