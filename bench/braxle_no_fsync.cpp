// braxle exactly as installed, except that it does not wait for the disk: fsync is a no-op.
// Used only by the benchmark, to tell the time braxle spends working from the time the device
// takes to make its output durable. Never install this.

#include <csignal>

#include "driver/file_ops.h"
#include "driver/run.h"

namespace {

int skip_fsync(int) {
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    static file_ops without_fsync = real_file_ops;
    without_fsync.fsync = skip_fsync;
    disk = &without_fsync;
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    ensure_standard_descriptors();
    return run_braxle(argc, argv);
}
