// The entry point's work: reads the command line and runs the form it asks for.
#ifndef BRAXLE_DRIVER_COMMAND_H_
#define BRAXLE_DRIVER_COMMAND_H_

#include "driver/file_ops.h"

/// Runs braxle on the command line `argv` (`argc` entries, the program's name first), making
/// every system call through `ops`; gives the exit status.
int run_command(const file_ops& ops, int argc, char** argv);

#endif  // BRAXLE_DRIVER_COMMAND_H_
