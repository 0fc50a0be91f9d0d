#include "runs/output/run_output.h"

#include <cerrno>

#include "runs/messages.h"

int write_stdout(const file_ops& ops, bool closed, const char* bytes, std::size_t count) {
    return closed ? EBADF : write_all(ops, 1, bytes, count);
}

// Writes `count` bytes on `fd`; gives false when they could not all be written. A reader that
// stops early (| head) wants no more: that is no failure of the run.
static bool put_bytes(run_output* output, int fd, const char* bytes, std::size_t count) {
    int error = fd == 1 ? write_stdout(*output->ops, output->stdout_closed, bytes, count)
                        : write_all(*output->ops, fd, bytes, count);
    if (error != 0 && error != EPIPE && fd == 1 && output->stdout_error == 0) {
        output->stdout_error = error;
    }
    return error == 0;
}

void put_text(run_output* output, int fd, const std::string& text) {
    if (!text.empty()) {
        put_bytes(output, fd, text.data(), text.size());
    }
}

int put_spool(run_output* output, int fd, const spool& text) {
    return spool_copy(text, [output, fd](const char* bytes, std::size_t count) {
        return put_bytes(output, fd, bytes, count);
    });
}

void report_stdout_failure(run_output* output) {
    if (output->stdout_error != 0) {
        put_text(output, 2,
                 formatter_message(failed(run_step::write_stdout, output->stdout_error)));
    }
}
