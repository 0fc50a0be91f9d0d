#include "runs/classic/classic_run.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "indenter/plain/indenter.h"
#include "replace/replace.h"
#include "runs/exit_status.h"
#include "runs/messages.h"
#include "runs/run_failure.h"
#include "runs/text/line_reader.h"

namespace {

constexpr char BANNER[] =
    "Braxle : C program source reforming in indentation\n"
    "  -- ver 1.02 6May2003 --\n"
    "  -- four spaces a level, in place --\n";
constexpr char PRESS_RETURN[] = "Press <return key> to terminate\n";

/// A descriptor a text sink writes to, through the run's system calls.
struct fd_target {
    const file_ops* ops;
    int fd;
    int error = 0;  ///< why the last write failed
};

/// Everything one classic run works with.
struct classic_run {
    const file_ops* ops;
    replacement file;
    indenter_state indenter;
    line_reader reader;
    /// The line being handled: read into by the reader, cleaned and masked by the indenter.
    std::vector<char> line_buf;
    fd_target output_target;
    fd_target trace_target;
    text_sink output_sink;
    text_sink trace_output;
    /// Where the banner and the messages go: standard error, or standard output when standard
    /// error is the source itself, or nowhere (-1) when both are.
    int message_fd = 2;
};

bool write_to_fd(void* context, const char* bytes, std::size_t count) {
    fd_target* target = static_cast<fd_target*>(context);
    target->error = write_all(*target->ops, target->fd, bytes, count);
    return target->error == 0;
}

// Writes a message; nothing can be done when that fails.
void say(const classic_run& run, const std::string& text) {
    if (run.message_fd >= 0) {
        write_all(*run.ops, run.message_fd, text.data(), text.size());
    }
}

// When a person is at the keyboard, waits for the Enter key (one byte read, so that input meant
// for whatever runs next stays unread; a script's standard input is never read).
void wait_for_key(const file_ops& ops) {
    if (ops.isatty(0) == 1) {
        char key;
        while (ops.read(0, &key, 1) < 0 && errno == EINTR) {
        }
    }
}

// Reports a failure: its texts, the prompt, and the wait for the Enter key. Gives the status of
// an error exit.
int error_exit(classic_run* run, const run_failure& fault) {
    sink_flush(&run->trace_output);
    say(*run, classic_message(fault, run->file.names));
    say(*run, PRESS_RETURN);
    wait_for_key(*run->ops);
    return STATUS_FAILED;
}

// Where messages can go when `name` may be the file standard error (or standard output) is
// open on: writing the banner into the source would change the text being read.
int message_fd_for(const file_ops& ops, const char* name) {
    struct stat source;
    struct stat stream;
    auto is_source = [&](int fd) {
        return ops.fstat(fd, &stream) == 0 && S_ISREG(stream.st_mode) &&
               stream.st_dev == source.st_dev && stream.st_ino == source.st_ino;
    };
    if (ops.stat(name, &source) != 0 || !is_source(2)) {
        return 2;
    }
    return is_source(1) ? -1 : 1;
}

// Re-indents the source into the temporary file, tracing every line.
run_failure write_new_text(classic_run* run) {
    replacement& file = run->file;
    run->output_target = {run->ops, file.output_fd};
    sink_open(&run->output_sink, write_to_fd, &run->output_target);
    reader_open(&run->reader, run->ops, file.source_fd);
    read_result result;
    while ((result = read_line(&run->reader, &run->line_buf)) == read_result::line) {
        indent_line(&run->indenter, run->line_buf.data(), last_line(run->reader).size(),
                    &run->output_sink);
        if (run->output_sink.failed) {
            break;
        }
    }
    if (result == read_result::failed) {
        return failed(run_step::read_source, errno);
    }
    if (result == read_result::has_nul) {
        return refused_at(run_step::nul_byte, run->reader.line_number);
    }
    if (!sink_flush(&run->output_sink)) {
        return failed(step::write_temporary, run->output_target.error);
    }
    return {};
}

// The run from the source's name on; gives the failure that ended it, if any.
run_failure reindent_in_place(classic_run* run, const char* name) {
    const file_ops& ops = *run->ops;
    replacement& file = run->file;
    name_replacement(&file, name, AT_FDCWD, name);
    if (run_failure fault = open_locked_source(ops, &file)) {
        return fault;
    }
    run_failure fault = refuse_streams_to_source(identify_streams(ops), file);
    if (!fault) {
        fault = create_temporary(ops, &file);
    }
    if (!fault) {
        fault = write_new_text(run);
        sink_flush(&run->trace_output);
        if (fault) {
            discard_temporary(ops, &file);
        } else {
            fault = make_temporary_durable(ops, &file);
        }
    }
    if (!fault) {
        fault = replace_source(ops, &file);
    }
    release_source(ops, &file);
    return fault;
}

// reindent_in_place, with memory that runs out taken as the failure of the file: its
// temporary (still being written: nothing after that takes memory) is removed and the source
// let go.
run_failure reindent_within_memory(classic_run* run, const char* name) {
    try {
        return reindent_in_place(run, name);
    } catch (const std::bad_alloc&) {
        if (run->file.output_fd >= 0) {
            discard_temporary(*run->ops, &run->file);
        }
        release_source(*run->ops, &run->file);
        return failed(run_step::out_of_memory);
    }
}

int run_classic_as_asked(const file_ops& ops, const std::string& name, int message_fd) {
    // Not value-initialized: that would clear the sinks' buffers, 128 KB, for nothing.
    std::unique_ptr<classic_run> run(new classic_run);
    run->ops = &ops;
    run->trace_target = {&ops, 1};
    sink_open(&run->trace_output, write_to_fd, &run->trace_target);
    run->indenter.trace_sink = &run->trace_output;
    run->message_fd = message_fd;

    say(*run, BANNER);
    if (run_failure fault = reindent_within_memory(run.get(), name.c_str())) {
        return error_exit(run.get(), fault);
    }
    return STATUS_OK;
}

}  // namespace

int run_classic(const file_ops& ops, const std::string& name) {
    const int message_fd = message_fd_for(ops, name.c_str());
    try {
        return run_classic_as_asked(ops, name, message_fd);
    } catch (const std::bad_alloc&) {
        // Not even a message could be made; no temporary is left by then.
        for (const char* text : {memory_exhausted_message(true), PRESS_RETURN}) {
            if (message_fd >= 0) {
                write_all(ops, message_fd, text, std::strlen(text));
            }
        }
        wait_for_key(ops);
        return STATUS_FAILED;
    }
}
