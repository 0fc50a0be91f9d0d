#include "command/dispatch.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "command/arguments.h"
#include "command/usage.h"
#include "runs/changed/changed_run.h"
#include "runs/classic/classic_run.h"
#include "runs/exit_status.h"
#include "runs/filter/filter.h"
#include "runs/formatter/formatter_run.h"
#include "runs/line_selection.h"
#include "runs/messages.h"
#include "runs/reports/guess_style.h"
#include "runs/reports/print_settings.h"

namespace {

int run_as_asked(const run_environment& environment, int argc, char** argv) {
    const file_ops& ops = *environment.ops;
    auto is_directory = [&ops](const char* name) {
        struct stat info;
        return ops.stat(name, &info) == 0 && S_ISDIR(info.st_mode);
    };
    command_line line = parse_command_line(argc, argv, is_directory);
    line.options.stdout_closed = environment.closed.output;
    auto say = [&ops](int fd, const std::string& text) {
        write_all(ops, fd, text.data(), text.size());
    };
    const run_options& options = line.options;
    switch (line.form) {
        case run_form::classic:
            if (environment.before_writing != nullptr) {
                environment.before_writing(false);  // one file, on this thread alone
            }
            return run_classic(ops, options.operands.front());
        case run_form::help:
            say(1, usage_text());
            return STATUS_OK;
        case run_form::version:
            say(1, "braxle " BRAXLE_VERSION "\n");
            return STATUS_OK;
        case run_form::usage_error:
            say(2, formatter_message(failed(run_step::usage), line.problem) + short_usage());
            return STATUS_TROUBLE;
        case run_form::filter:
            return run_filter(ops, options, environment.closed);
        case run_form::print_settings:
            return run_print_settings(ops, options);
        case run_form::formatter:
            break;
    }
    switch (options.action) {
        case run_action::guess_style:
            return run_guess_style(ops, options);
        case run_action::rewrite:
            if (environment.before_writing != nullptr) {
                environment.before_writing(true);
            }
            break;
        case run_action::check:
        case run_action::diff:
        case run_action::print_settings:
            break;
    }
    if (options.changed) {
        return run_changed(ops, *environment.programs, options);
    }
    return run_formatter(ops, options, options.operands, lines_asked(options));
}

// Room on the heap that every run needs at the least, taken and given back before anything
// else: where the limit on memory leaves less, even the error for running out could not be
// thrown, and the process would end by abort instead of saying so.
constexpr std::size_t LEAST_HEAP = 32 * 1024;

bool heap_has_room() {
    void* room = std::malloc(LEAST_HEAP);
    std::free(room);
    return room != nullptr;
}

// Says that memory ran out before a run could start: nothing was touched.
int memory_ran_out(const file_ops& ops) {
    const char* text = memory_exhausted_message(false);
    write_all(ops, 2, text, std::strlen(text));
    return STATUS_FAILED;
}

}  // namespace

int run_command(const file_ops& ops, int argc, char** argv, const closed_streams& closed,
                void (*before_writing)(bool threaded)) {
    return run_command(run_environment{&ops, &real_program_ops, closed, before_writing}, argc,
                       argv);
}

int run_command(const run_environment& environment, int argc, char** argv) {
    if (!heap_has_room()) {
        return memory_ran_out(*environment.ops);
    }
    try {
        return run_as_asked(environment, argc, argv);
    } catch (const std::bad_alloc&) {
        // Before a run could start (each run handles its own).
        return memory_ran_out(*environment.ops);
    }
}
