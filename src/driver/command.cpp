/*
 * Parses the command line once and hands control to the form it names, whose return value becomes
 * the exit status. Help, version and usage errors are answered here, the first two on standard
 * output and the last on standard error.
 */
#include "driver/command.h"

#include <sys/stat.h>

#include <string>

#include "driver/command_line.h"
#include "driver/formatter.h"
#include "driver/run.h"

int run_command(const file_ops& ops, int argc, char** argv) {
    // Follows symbolic links, so a link to a directory counts as one; a name that cannot be looked
    // up does not.
    auto is_directory = [&ops](const char* name) {
        struct stat info;
        return ops.stat(name, &info) == 0 && S_ISDIR(info.st_mode);
    };
    command_line line = parse_command_line(argc, argv, is_directory);
    auto say = [&ops](int fd, const std::string& text) {
        write_all(ops, fd, text.data(), text.size());
    };
    switch (line.form) {
        case run_form::classic:
            return run_braxle(ops, argc, argv);
        case run_form::help:
            say(1, usage_text());
            return FORMATTER_OK;
        case run_form::version:
            say(1, "braxle " BRAXLE_VERSION "\n");
            return FORMATTER_OK;
        case run_form::usage_error:
            say(2, "braxle: " + line.problem + "\n" + short_usage());
            return FORMATTER_TROUBLE;
        case run_form::filter:
            return run_filter(ops, line);
        case run_form::formatter:
            break;
    }
    return run_formatter(ops, line);
}
