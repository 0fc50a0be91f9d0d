// What every program that runs the tool's code does first, once per process.
#ifndef BRAXLE_COMMAND_STARTUP_H_
#define BRAXLE_COMMAND_STARTUP_H_

#include "runs/run_options.h"

/// Ignores SIGPIPE (a reader of the trace that goes away must not end the run) and SIGXFSZ (a
/// file size limit must show as a failed write the run reports); opens /dev/null on any closed
/// standard descriptor, so that no file the run opens takes its place and receives the trace or
/// the messages, and gives which of standard input and output were closed.
closed_streams prepare_process();

/// Has SIGINT, SIGTERM and SIGHUP remove the temporary files held before the process ends by
/// the signal: by a thread of their own for a run that is `threaded` (where no thread can be
/// started, and for a run that does all its work on one thread, by a handler, which costs a
/// few system calls per temporary instead of a thread). Only runs that write files need it: the
/// others end by the signal at once, with nothing to remove, and start no thread for it. Call
/// it once, before any other thread starts.
void take_interrupts(bool threaded);

#endif  // BRAXLE_COMMAND_STARTUP_H_
