#include "command/dispatch.h"

#include <sys/stat.h>

#include <cstring>
#include <new>
#include <string>

#include "command/arguments.h"
#include "runs/classic_run.h"
#include "runs/exit_status.h"
#include "runs/formatter/changed_run.h"
#include "runs/formatter/filter.h"
#include "runs/formatter/formatter_run.h"
#include "runs/guess_style.h"
#include "runs/messages.h"
#include "runs/settings/print_settings.h"

namespace {

int run_as_asked(const file_ops& ops, int argc, char** argv, const closed_streams& closed,
                 void (*before_writing)(bool threaded)) {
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
            if (before_writing != nullptr) {
                before_writing(false);  // one file, on this thread alone
            }
            return run_classic(ops, argc, argv);
        case run_form::help:
            say(1, usage_text());
            return STATUS_OK;
        case run_form::version:
            say(1, "braxle " BRAXLE_VERSION "\n");
            return STATUS_OK;
        case run_form::usage_error:
            say(2, formatter_message(failed(step::usage), line.problem) + short_usage());
            return STATUS_TROUBLE;
        case run_form::filter:
            return run_filter(ops, line.options, closed);
        case run_form::print_settings:
            return run_print_settings(ops, line.options);
        case run_form::formatter:
            break;
    }
    if (line.options.guess_style) {
        return run_guess_style(ops, line.options);
    }
    if (before_writing != nullptr && !line.options.check && !line.options.diff) {
        before_writing(true);
    }
    if (line.options.changed) {
        return run_changed(ops, line.options);
    }
    return run_formatter(ops, line.options);
}

}  // namespace

int run_command(const file_ops& ops, int argc, char** argv, const closed_streams& closed,
                void (*before_writing)(bool threaded)) {
    try {
        return run_as_asked(ops, argc, argv, closed, before_writing);
    } catch (const std::bad_alloc&) {
        // Before a run could start (each run handles its own): nothing was touched.
        const char* text = memory_exhausted_message(false);
        write_all(ops, 2, text, std::strlen(text));
        return STATUS_FAILED;
    }
}
