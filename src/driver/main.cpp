#include <csignal>

#include "driver/file_ops.h"
#include "driver/run.h"

int main(int argc, char** argv) {
    // A reader of the trace that goes away must not end the run, and a file size limit must show
    // as a failed write that the run reports rather than as a killed process.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    ensure_standard_descriptors();
    return run_braxle(argc, argv);
}
