#include "runs/formatter/prepare_file.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "runs/formatter/batch_size.h"
#include "runs/formatter/comparing_output.h"
#include "runs/output/quote_name.h"
#include "runs/text/diff.h"
#include "runs/text/line_stream.h"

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

// Opens and locks the file and starts reading it; gives false with `work` moved to `deferred`
// or `failed`.
bool open_source(const formatter_run& run, file_work* work, bool wait, line_stream* stream) {
    const file_ops& ops = *run.ops;
    replacement& file = work->file;
    if (file.dir_fd != AT_FDCWD) {
        name_replacement(&file, work->operand, file.dir_fd, work->entry);
    } else {
        std::string source = source_behind(ops, work->operand);
        name_replacement(&file, source, AT_FDCWD, source);
    }
    file.keep_backup = work->settings->backup;
    if (failure fault = open_locked_source(ops, &file, wait)) {
        if (!wait && fault.what == step::open_source && fault.error == EWOULDBLOCK) {
            work->stage = file_stage::deferred;
        } else {
            fail(work, fault);
        }
        return false;
    }
    if (run_failure fault = refuse_streams_to_source(run.streams, file)) {
        release_source(ops, &file);
        fail(work, fault);
        return false;
    }
    const auto size = static_cast<std::uint64_t>(file.source_info.st_size);
    stream_open(stream, &ops, file.source_fd, read_size_for(size), work->settings->house,
                lines_of(*run.lines, work->operand));
    return true;
}

void prepare_for_check(const formatter_run& run, file_work* work, line_stream* stream) {
    bool changed = false;
    read_result result = stream_check(stream, &changed);
    if (run_failure fault = reading_failure(result, stream->reader)) {
        fail(work, fault);
    } else if (changed) {
        work->stage = file_stage::would_change;
        spool_put(&work->output, check_entry(work->operand, run.options->nul_ended));
    } else {
        work->stage = file_stage::unchanged;
    }
}

void prepare_for_diff(file_work* work, line_stream* stream) {
    auto diff = std::make_unique<diff_stream>();
    diff_open(diff.get(), work->operand, &work->output);
    read_result result = stream_diff(stream, diff.get());
    if (run_failure fault = reading_failure(result, stream->reader)) {
        spool_clear(&work->output);
        fail(work, fault);
    } else {
        work->stage = diff->changed ? file_stage::would_change : file_stage::unchanged;
    }
}

// The source's text read again from its start, a block at a time, to be compared with a text
// that comes a line at a time.
struct source_rereading {
    const file_ops* ops = nullptr;
    int fd = -1;
    off_t offset = 0;  ///< where in the source `block` begins
    std::vector<char> block;
    std::size_t start = 0, end = 0;  ///< the bytes of `block` not yet compared
};

// Whether the source goes on with `text`; false also when it cannot be read.
bool source_goes_on_with(source_rereading* source, std::string_view text) {
    while (!text.empty()) {
        if (source->start == source->end) {
            source->offset += static_cast<off_t>(source->end);
            ssize_t got = source->ops->pread(source->fd, source->block.data(), source->block.size(),
                                             source->offset);
            if (got <= 0) {
                return false;
            }
            source->start = 0;
            source->end = static_cast<std::size_t>(got);
        }
        std::size_t count = std::min(text.size(), source->end - source->start);
        if (text.substr(0, count) != std::string_view(&source->block[source->start], count)) {
            return false;
        }
        source->start += count;
        text.remove_prefix(count);
    }
    return true;
}

// Whether the new text of the open file `fd` is the source's text, which needs no change.
bool new_text_is_source(const formatter_run& run, const file_work& work, int fd) {
    source_rereading source;
    source.ops = run.ops;
    source.fd = work.file.source_fd;
    source.block.resize(READ_BUFFER_SIZE);
    auto stream = std::make_unique<line_stream>();
    stream_open(stream.get(), run.ops, fd, READ_BUFFER_SIZE, work.settings->house,
                lines_of(*run.lines, work.operand));
    line_fate fate;
    read_result result;
    while ((result = stream_next(stream.get(), &fate)) == read_result::line) {
        if (!source_goes_on_with(&source, fate.new_line)) {
            return false;
        }
    }
    char past_end;
    return result == read_result::end && source.start == source.end &&
           run.ops->pread(source.fd, &past_end, 1,
                          source.offset + static_cast<off_t>(source.end)) == 0;
}

// A run killed right after its swap, with no backup kept, left the old text under the
// temporary's name as its only name. It goes when its new text is the source's text: it is then
// this file's old text, which the run was asked not to keep.
void remove_old_text_left_without_backup(const formatter_run& run, const file_work& work) {
    struct stat info;
    int fd = open_lone_temporary(*run.ops, work.file, &info);
    if (fd < 0) {
        return;
    }
    bool old_text = false;
    try {
        old_text = new_text_is_source(run, work, fd);
    } catch (const std::bad_alloc&) {
        // Only a leftover is at stake, not this file: it stays, and the file is unchanged.
    }
    run.ops->close(fd);
    if (old_text) {
        remove_lone_temporary(*run.ops, work.file, info);
    }
}

// From the first line that changes on, the new text goes into FILE.tmp, which stays open for
// step B.
void prepare_for_rewrite(const formatter_run& run, file_work* work, line_stream* stream) {
    replacement& file = work->file;
    line_fate fate;
    std::uint64_t agreed = 0;
    read_result result = stream_to_change(stream, &fate, &agreed);
    run_failure fault;
    if (result == read_result::line) {
        fault = write_from_change(*run.ops, &file, stream, agreed, fate.new_line, &result);
    }
    if (fault && result == read_result::line) {
        // The temporary failed before the text was read to its end. A text that holds a zero
        // byte is refused whatever else goes wrong, and is said to be, as every other form says.
        result = read_to_nul(&stream->reader);
    }
    if (run_failure refused = reading_failure(result, stream->reader)) {
        fault = refused;
    }
    const bool temporary_made = file.output_fd >= 0;
    if (fault) {
        if (temporary_made) {
            discard_temporary(*run.ops, &file);
        }
        fail(work, fault);
    } else if (temporary_made) {
        work->stage = file_stage::written;
    } else {
        // A run killed right after its swap left the old text under the temporary's name too.
        if (remove_swapped_out_temporary(*run.ops, file) && !file.keep_backup) {
            remove_old_text_left_without_backup(run, *work);
        }
        work->stage = file_stage::unchanged;
    }
}

// Step A as the run's mode asks.
void prepare_as_asked(const formatter_run& run, file_work* work, bool wait) {
    work->output.file = run.spill;
    auto stream = std::make_unique<line_stream>();
    if (!open_source(run, work, wait, stream.get())) {
        return;
    }
    switch (run.options->action) {
        case run_action::check:
            prepare_for_check(run, work, stream.get());
            break;
        case run_action::diff:
            prepare_for_diff(work, stream.get());
            break;
        case run_action::rewrite:
        case run_action::guess_style:  // reports never start a formatter run
        case run_action::print_settings:
            prepare_for_rewrite(run, work, stream.get());
            break;
    }
    work->size = bytes_read(stream->reader);
    if (work->stage != file_stage::written) {
        release_source(*run.ops, &work->file);
    }
    spool_settle(&work->output, BATCH_HELD_BYTES);
}

// Memory for the file could not be had: what it holds open is let go, its temporary removed,
// its output dropped, and the file left as it is.
void give_up_for_memory(const formatter_run& run, file_work* work) {
    if (work->file.output_fd >= 0) {
        discard_temporary(*run.ops, &work->file);
    }
    release_source(*run.ops, &work->file);
    spool_clear(&work->output);
    fail(work, failed(run_step::out_of_memory));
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
