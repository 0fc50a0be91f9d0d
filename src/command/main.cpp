/*
 * Prepares the process before run_command, whose result becomes the exit status.
 */
#include "command/dispatch.h"
#include "command/startup.h"
#include "replace/file_ops.h"

int main(int argc, char** argv) {
    closed_streams closed = prepare_process();
    return run_command(real_file_ops, argc, argv, closed, take_interrupts);
}
