// The entry point's work: reads the command line and runs the form it asks for.
#ifndef BRAXLE_COMMAND_DISPATCH_H_
#define BRAXLE_COMMAND_DISPATCH_H_

#include "replace/file_ops.h"
#include "runs/changed/program.h"
#include "runs/run_options.h"

/// What a run is given from outside: the system calls, the programs it may start, the standard
/// streams that were closed at the start, and what to call before writing files.
struct run_environment {
    const file_ops* ops;
    const program_ops* programs;
    closed_streams closed;
    void (*before_writing)(bool threaded) = nullptr;
};

/// Runs braxle on the command line `argv` (`argc` entries, the program's name first) in
/// `environment`; gives the exit status.
int run_command(const run_environment& environment, int argc, char** argv);

/// The same with the system's programs: makes every system call through `ops`, with the standard
/// streams that were `closed` at the start; gives the exit status. A run that will write files
/// calls `before_writing` first, when given (the program passes take_interrupts), saying whether
/// the run may start threads of its own (the formatter run) or does all its work on the calling
/// thread (the classic run).
int run_command(const file_ops& ops, int argc, char** argv, const closed_streams& closed = {},
                void (*before_writing)(bool threaded) = nullptr);

#endif  // BRAXLE_COMMAND_DISPATCH_H_
