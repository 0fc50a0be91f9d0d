/*
 * Prepares the process before run_command, whose result becomes the exit status.
 */
#include "driver/command.h"
#include "driver/file_ops.h"
#include "driver/startup.h"

int main(int argc, char** argv) {
    prepare_process();
    return run_command(real_file_ops, argc, argv);
}
