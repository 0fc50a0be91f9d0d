#include "command/arguments.h"

#include <string_view>

#include "runs/output/quote_name.h"

namespace {

// Takes `arg` when it names a row of the option table (with `next`, the argument after it, for
// an option whose value may follow); gives how many arguments it used: 0 when it is none of
// them, -1 when its value is wrong.
int take_run_option(command_line* line, std::string_view arg, const char* next) {
    for (const option_row& row : OPTION_ROWS) {
        for (std::string_view name : {row.short_name, row.long_name}) {
            if (name.empty() || !arg.starts_with(name)) {
                continue;
            }
            const std::string_view rest = arg.substr(name.size());
            const bool takes_value = row.value != option_value::none;
            if (rest.empty() && row.value != option_value::attached) {
                // A required value follows as the next argument.
                if (row.value != option_value::required) {
                    return row.take(line, name, {}, false) ? 1 : -1;
                }
                const bool has_next = next != nullptr;
                return row.take(line, name, has_next ? next : "", has_next) ? 2 : -1;
            }
            const bool attached = name.starts_with("--") ? rest.starts_with("=")
                                                         : rest.find_first_not_of("0123456789") ==
                                                               std::string_view::npos;
            if (takes_value && attached && !rest.empty()) {
                // --name=VALUE, or -xDIGITS as make takes -j4.
                const std::string_view value = name.starts_with("--") ? rest.substr(1) : rest;
                return row.take(line, name, value, true) ? 1 : -1;
            }
        }
    }
    return 0;
}

// Takes `arg` when it spells a setting: --key and --no-key for a flag, --key=VALUE or --key
// VALUE for the others. The last one given wins.
int take_setting(command_line* line, std::string_view arg, const char* next) {
    if (!arg.starts_with("--")) {
        return 0;
    }
    const std::string_view name = arg.substr(2);
    for (const setting_row& row : SETTING_ROWS) {
        std::string_view value;
        int used = 1;
        if (row.form == setting_form::flag) {
            if (name == row.key) {
                value = "true";
            } else if (name.starts_with("no-") && name.substr(3) == row.key) {
                value = "false";
            } else {
                continue;
            }
        } else if (name == row.key) {
            if (next == nullptr) {
                line->problem = "--" + std::string(row.key) + " takes " + std::string(row.takes);
                return -1;
            }
            value = next;
            used = 2;
        } else if (name.starts_with(row.key) && name.substr(row.key.size()).starts_with("=")) {
            value = name.substr(row.key.size() + 1);
        } else {
            continue;
        }
        if (!row.read(value, &line->options.settings)) {
            line->problem = "--" + std::string(row.key) + " takes " + std::string(row.takes);
            return -1;
        }
        line->options.given[setting_index(row)] = true;
        return used;
    }
    return 0;
}

int take_option(command_line* line, std::string_view arg, const char* next) {
    const int used = take_run_option(line, arg, next);
    return used != 0 ? used : take_setting(line, arg, next);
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
    if (line.asked.check || line.asked.diff || line.options.nul_ended) {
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
    line.options.action = run_action::print_settings;
    return line;
}

// The problem of a command line whose options cannot go together, or empty.
std::string clash(const command_line& line) {
    const actions_asked& asked = line.asked;
    const run_options& options = line.options;
    if (options.nul_ended && !asked.check) {
        return "-z needs --check";
    }
    if (asked.guess_style && (asked.check || asked.diff || options.changed || options.only_lines)) {
        return "--guess-style cannot be used with --check, --diff, --lines, --changed or --staged";
    }
    if (asked.changed && asked.staged) {
        return "--changed and --staged cannot be used together";
    }
    if (options.changed && options.only_lines) {
        return "--lines cannot be used with --changed or --staged";
    }
    if (options.operands.empty() && !options.changed) {
        return "no file named";
    }
    return {};
}

// What the run does, from the options that choose it (none of which clash by now).
run_action action_asked(const actions_asked& asked) {
    if (asked.guess_style) {
        return run_action::guess_style;
    }
    if (asked.check) {
        return run_action::check;
    }
    return asked.diff ? run_action::diff : run_action::rewrite;
}

// Checks the operands of a formatter run or the filter: "-" alone, and what needs one file.
command_line with_operands(command_line line,
                           const std::function<bool(const char*)>& is_directory) {
    run_options& options = line.options;
    for (const std::string& operand : options.operands) {
        if (operand == "-") {
            if (options.operands.size() != 1) {
                return usage_error("- (standard input) cannot be named with other files");
            }
            if (options.changed) {
                return usage_error("--changed and --staged need files in a git repository, not -");
            }
            if (line.asked.guess_style) {
                return usage_error("--guess-style reads files, not -");
            }
            line.form = run_form::filter;
        }
    }
    if (options.only_lines &&
        (options.operands.size() != 1 || is_directory(options.operands[0].c_str()))) {
        return usage_error("--lines needs one file, or - for standard input");
    }
    merge_ranges(&options.lines);
    if (!options.stdin_name.empty() && line.form != run_form::filter) {
        return usage_error("--stdin-name needs - (standard input)");
    }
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
            if (arg.size() > 2 && arg.starts_with("--")) {
                return usage_error("unknown option " + message_quote(arg) +
                                   " (a file whose name begins with '--' goes after '--')");
            }
        }
        line.options.operands.emplace_back(arg);
    }
    if (line.form == run_form::help || line.form == run_form::version) {
        return line;
    }
    if (line.asked.check && line.asked.diff) {
        return usage_error("--check and --diff cannot be used together");
    }
    if (line.asked.print_settings) {
        return settings_to_print(std::move(line));
    }
    if (std::string problem = clash(line); !problem.empty()) {
        return usage_error(std::move(problem));
    }
    line.options.action = action_asked(line.asked);
    return with_operands(std::move(line), is_directory);
}
