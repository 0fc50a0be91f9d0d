#include "runs/filter/filter.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "indenter/text_sink.h"
#include "runs/exit_status.h"
#include "runs/filter/stdin_settings.h"
#include "runs/line_selection.h"
#include "runs/messages.h"
#include "runs/output/quote_name.h"
#include "runs/output/run_output.h"
#include "runs/output/spool.h"
#include "runs/text/diff.h"
#include "runs/text/line_stream.h"

namespace {

bool put_in_spool(void* context, const char* bytes, std::size_t count) {
    spool_put(static_cast<spool*>(context), std::string_view(bytes, count));
    return true;
}

// Says which standard stream is closed: reading a closed input, or writing to a closed output,
// fails as a closed descriptor does.
void report_closed_streams(run_output* output, const closed_streams& closed) {
    if (closed.input) {
        put_text(output, 2,
                 formatter_message(failed(run_step::read_source, EBADF), STDIN_NAME,
                                   names_for(STDIN_NAME)));
    }
    if (closed.output) {
        put_text(output, 2, formatter_message(failed(run_step::write_stdout, EBADF)));
    }
}

// Reads all of standard input into `text` in the form `options` ask for: the new text, the
// name when it would change (--check) or the diff (--diff); `changed` says whether it would.
read_result filter_text(const run_options& options, const std::string& name, line_stream* stream,
                        spool* text, bool* changed) {
    read_result result;
    if (options.action == run_action::check) {
        result = stream_check(stream, changed);
        if (*changed) {
            spool_put(text, check_entry(name, options.nul_ended));
        }
    } else if (options.action == run_action::diff) {
        auto diff = std::make_unique<diff_stream>();
        diff_open(diff.get(), name, text);
        result = stream_diff(stream, diff.get());
        *changed = diff->changed;
    } else {
        auto sink = new_sink();
        sink_open(sink.get(), put_in_spool, text);
        while ((result = stream_next_into(stream, sink.get())) == read_result::line) {
        }
        sink_flush(sink.get());
    }
    return result;
}

int filter_as_asked(const file_ops& ops, const run_options& options, const closed_streams& closed,
                    run_output* output_to) {
    run_output& output = *output_to;
    const bool rewriting = rewrites(options);
    if (closed.input || closed.output) {
        report_closed_streams(&output, closed);
        return formatter_status(rewriting, true, false);
    }
    const stdin_plan plan = plan_stdin(ops, options, &output);
    if (plan.action == stdin_plan::refuse) {
        return STATUS_TROUBLE;
    }
    if (plan.action == stdin_plan::pass_through) {
        return rewriting ? pass_stdin_through(ops, plan.name, &output) : STATUS_OK;
    }
    // Standard output gets nothing until all of the input is known to be good, so that an
    // editor keeps its text when it is refused: until then the output is held.
    spill_file spill;
    spill.ops = &ops;
    spool text;
    text.file = &spill;
    auto stream = std::make_unique<line_stream>();
    const line_selection lines = lines_asked(options);
    stream_open(stream.get(), &ops, 0, STREAM_READ_SIZE, plan.settings.house,
                lines_of(lines, plan.name));
    bool changed = false;
    read_result result = filter_text(options, plan.name, stream.get(), &text, &changed);
    bool trouble = false;
    if (run_failure fault = reading_failure(result, stream->reader)) {
        put_text(&output, 2, formatter_message(fault, plan.name, names_for(STDIN_NAME)));
        trouble = true;
    } else if (int error = put_spool(&output, 1, text)) {
        put_text(&output, 2, formatter_message(failed(run_step::hold_output, error), plan.name));
        trouble = true;
    }
    report_stdout_failure(&output);
    spill_close(&spill);
    return formatter_status(rewriting, trouble || output.stdout_error != 0, changed);
}

// Memory ran out before anything was written: standard output gets nothing, as for a refused
// input.
int say_out_of_memory(const run_options& options, run_output* output) {
    const bool rewriting = rewrites(options);
    try {
        put_text(
            output, 2,
            formatter_message(failed(run_step::out_of_memory), STDIN_NAME, names_for(STDIN_NAME)));
    } catch (const std::bad_alloc&) {
        const char* text = memory_exhausted_message(false);
        write_all(*output->ops, 2, text, std::strlen(text));
    }
    return formatter_status(rewriting, true, false);
}

}  // namespace

int run_filter(const file_ops& ops, const run_options& options, const closed_streams& closed) {
    run_output output;
    output.ops = &ops;
    try {
        return filter_as_asked(ops, options, closed, &output);
    } catch (const std::bad_alloc&) {
        return say_out_of_memory(options, &output);
    }
}
