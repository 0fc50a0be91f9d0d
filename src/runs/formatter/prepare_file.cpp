#include "runs/formatter/prepare_file.h"

#include <cerrno>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "indenter/text_sink.h"
#include "runs/diff.h"
#include "runs/formatter/comparing_output.h"
#include "runs/formatter/whole_file.h"
#include "runs/new_text.h"
#include "runs/quote_name.h"

namespace {

// The source a name given on the command line leads to: a symbolic link is followed, so that
// the file it leads to is re-indented beside itself and the link stays a link.
std::string source_behind(const file_ops& ops, const std::string& operand) {
    struct stat entry;
    if (ops.lstat(operand.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode)) {
        std::string target;
        if (ops.realpath(operand.c_str(), &target) == 0) {
            return target;
        }
    }
    return operand;
}

// Opens, locks and reads the file; gives false with `work` moved to `deferred` or `failed`.
bool open_and_read(const formatter_run& run, file_work* work, bool wait, file_text* text) {
    const file_ops& ops = *run.ops;
    replacement& file = work->file;
    if (file.dir_fd != AT_FDCWD) {
        name_replacement(&file, work->operand, file.dir_fd, work->entry);
    } else {
        std::string source = source_behind(ops, work->operand);
        name_replacement(&file, source, AT_FDCWD, source);
    }
    file.keep_backup = !run.options->no_backup;
    if (failure fault = open_locked_source(ops, &file, wait)) {
        if (!wait && fault.what == step::open_source && fault.error == EWOULDBLOCK) {
            work->stage = file_stage::deferred;
        } else {
            fail(work, fault);
        }
        return false;
    }
    failure fault = refuse_streams_to_source(run.streams, file);
    if (!fault) {
        int error = read_whole(ops, file.source_fd,
                               static_cast<std::uint64_t>(file.source_info.st_size), text);
        if (error != 0) {
            fault = failed(step::read_source, error);
        } else if (unsigned long line = line_with_nul(text->view())) {
            fault = nul_byte_at(line);
        }
    }
    if (fault) {
        release_source(ops, &file);
        fail(work, fault);
        return false;
    }
    work->size = text->size;
    return true;
}

// Re-indents `text` into the comparing output `output`; gives whether the texts differ.
bool compare_new_text(const formatter_run& run, std::string_view text, comparing_output* output) {
    auto sink = std::make_unique<text_sink>();
    sink_open(sink.get(), compare_or_write, output);
    indent_lines(text, run.options->bare_blank_lines, sink.get());
    sink_flush(sink.get());
    finish_comparing(output);
    return output->differs;
}

void prepare_for_check(const formatter_run& run, file_work* work, std::string_view text) {
    comparing_output output;
    output.ops = run.ops;
    output.file = &work->file;
    output.old_text = text;
    output.write = false;
    if (compare_new_text(run, text, &output)) {
        work->stage = file_stage::would_change;
        work->output = check_entry(work->operand, run.options->nul_ended);
    } else {
        work->stage = file_stage::unchanged;
    }
    release_source(*run.ops, &work->file);
}

void prepare_for_diff(const formatter_run& run, file_work* work, std::string_view text) {
    std::string new_text;
    std::vector<line_fate> fates;
    indent_text(text, run.options->bare_blank_lines, &new_text, &fates);
    if (new_text != text) {
        work->stage = file_stage::would_change;
        work->output = unified_diff(work->operand, fates);
    } else {
        work->stage = file_stage::unchanged;
    }
    release_source(*run.ops, &work->file);
}

// From the first difference on, the new text goes into FILE.tmp, which stays open for step B.
void prepare_for_rewrite(const formatter_run& run, file_work* work, std::string_view text) {
    comparing_output output;
    output.ops = run.ops;
    output.file = &work->file;
    output.old_text = text;
    bool differs = compare_new_text(run, text, &output);
    if (output.fault) {
        if (output.temporary_made) {
            discard_temporary(*run.ops, &work->file);
        }
        release_source(*run.ops, &work->file);
        fail(work, output.fault);
    } else if (differs) {
        work->stage = file_stage::written;
    } else {
        work->stage = file_stage::unchanged;
        release_source(*run.ops, &work->file);
    }
}

// Step A as the run's mode asks.
void prepare_as_asked(const formatter_run& run, file_work* work, bool wait) {
    file_text text;
    if (!open_and_read(run, work, wait, &text)) {
        return;
    }
    if (run.options->check) {
        prepare_for_check(run, work, text.view());
    } else if (run.options->diff) {
        prepare_for_diff(run, work, text.view());
    } else {
        prepare_for_rewrite(run, work, text.view());
    }
}

// Memory for the file could not be had: what it holds open is let go, its temporary removed,
// and the file left as it is.
void give_up_for_memory(const formatter_run& run, file_work* work) {
    if (work->file.output_fd >= 0) {
        discard_temporary(*run.ops, &work->file);
    }
    release_source(*run.ops, &work->file);
    fail(work, failed(step::out_of_memory));
}

}  // namespace

void prepare_file(const formatter_run& run, file_work* work, bool wait) {
    if (work->stage != file_stage::listed) {
        return;  // refused before it was opened
    }
    try {
        prepare_as_asked(run, work, wait);
    } catch (const std::bad_alloc&) {
        give_up_for_memory(run, work);
    }
}
