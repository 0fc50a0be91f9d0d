// What every program that runs the tool's code does first, once per process.
#ifndef BRAXLE_COMMAND_STARTUP_H_
#define BRAXLE_COMMAND_STARTUP_H_

#include "runs/run_options.h"

/// Ignores SIGPIPE (a reader of the trace that goes away must not end the run) and SIGXFSZ (a
/// file size limit must show as a failed write the run reports); opens /dev/null on any closed
/// standard descriptor, so that no file the run opens takes its place and receives the trace or
/// the messages, and gives which of standard input and output were closed; and has SIGINT,
/// SIGTERM and SIGHUP remove the temporary files held before the process ends by the signal (by
/// a thread of their own or, where no thread can be started, by a handler). Call it before any
/// other thread starts.
closed_streams prepare_process();

#endif  // BRAXLE_COMMAND_STARTUP_H_
