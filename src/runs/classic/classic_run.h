// The classic run of the tool on one file: banner, argument check, re-indenting the source into
// a temporary file with a trace of every analysed line, and putting that file in the source's
// place, or an error exit.
#ifndef BRAXLE_RUNS_CLASSIC_CLASSIC_RUN_H_
#define BRAXLE_RUNS_CLASSIC_CLASSIC_RUN_H_

#include <string>

#include "replace/file_ops.h"

/// Runs the tool on the file `name`, the one argument of the command line, making every system
/// call through `ops`, and gives the exit status: 0 after a completed run, 1 after an error
/// exit.
int run_classic(const file_ops& ops, const std::string& name);

#endif  // BRAXLE_RUNS_CLASSIC_CLASSIC_RUN_H_
