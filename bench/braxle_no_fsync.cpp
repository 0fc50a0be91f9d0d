// braxle exactly as installed, except that it does not wait for the disk: fsync is a no-op.
// Used only by the benchmark, to tell the time braxle spends working from the time the device
// takes to make its output durable. Never install this.

#include "command/dispatch.h"
#include "command/startup.h"
#include "replace/file_ops.h"

namespace {

int skip_fsync(int) {
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    file_ops without_fsync = real_file_ops;
    without_fsync.fsync = skip_fsync;
    closed_streams closed = prepare_process();
    return run_command(without_fsync, argc, argv, closed, take_interrupts);
}
