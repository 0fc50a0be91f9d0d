/*
 * Reads all of standard input into memory, re-indents it there and only then writes: the new text,
 * or with --check or --diff an entry or a diff if the texts differ. Unreadable input or a NUL byte
 * ends the run with a message on standard error alone. Running out of memory is caught outside
 * that work and reported through the same `output`.
 */
#include "runs/formatter/filter.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "runs/diff.h"
#include "runs/exit_status.h"
#include "runs/formatter/output.h"
#include "runs/formatter/whole_file.h"
#include "runs/messages.h"
#include "runs/new_text.h"
#include "runs/quote_name.h"

namespace {

int filter_as_asked(const file_ops& ops, const run_options& options, run_output* output) {
    const bool rewriting = !options.check && !options.diff;
    file_text text;
    failure fault;
    if (int error = read_whole(ops, 0, 0, &text)) {
        fault = failed(step::read_source, error);
    } else if (unsigned long line = line_with_nul(text.view())) {
        fault = nul_byte_at(line);
    }
    if (fault) {
        // Standard output gets nothing, so that an editor keeps its text.
        put_text(output, 2, formatter_message(fault, STDIN_NAME, names_for(STDIN_NAME)));
        return formatter_status(rewriting, true, false);
    }
    std::string new_text;
    std::vector<line_fate> fates;
    // The line fates are collected for --diff alone; the other modes pass null.
    indent_text(text.view(), options.bare_blank_lines, &new_text, options.diff ? &fates : nullptr);
    const bool changed = new_text != text.view();
    if (rewriting) {
        put_text(output, 1, new_text);
    } else if (changed) {
        // With both --check and --diff given, the diff is printed.
        put_text(output, 1,
                 options.diff ? unified_diff(STDIN_NAME, fates)
                              : check_entry(STDIN_NAME, options.nul_ended));
    }
    report_stdout_failure(output);
    // A failed write to standard output counts as a failure even when the re-indenting worked.
    return formatter_status(rewriting, output->stdout_error != 0, changed);
}

// Memory ran out before anything was written: standard output gets nothing, as for a refused
// input.
int say_out_of_memory(const run_options& options, run_output* output) {
    const bool rewriting = !options.check && !options.diff;
    try {
        put_text(output, 2,
                 formatter_message(failed(step::out_of_memory), STDIN_NAME, names_for(STDIN_NAME)));
    } catch (const std::bad_alloc&) {
        // Building the message can itself run out of memory, so this fallback writes a ready text
        // straight to descriptor 2, without put_text.
        const char* text = memory_exhausted_message(false);
        write_all(*output->ops, 2, text, std::strlen(text));
    }
    return formatter_status(rewriting, true, false);
}

}  // namespace

int run_filter(const file_ops& ops, const run_options& options) {
    run_output output;
    output.ops = &ops;
    try {
        return filter_as_asked(ops, options, &output);
    } catch (const std::bad_alloc&) {
        return say_out_of_memory(options, &output);
    }
}
