#include "runs/formatter/output.h"

#include <cerrno>

#include "runs/messages.h"

void put_text(run_output* output, int fd, const std::string& text) {
    if (text.empty()) {
        return;
    }
    int error = write_all(*output->ops, fd, text.data(), text.size());
    // A reader that stops early (| head) wants no more: that is no failure of the run.
    if (error != 0 && error != EPIPE && fd == 1 && output->stdout_error == 0) {
        output->stdout_error = error;
    }
}

void report_stdout_failure(run_output* output) {
    if (output->stdout_error != 0) {
        put_text(output, 2, formatter_message(failed(step::write_stdout, output->stdout_error)));
    }
}
