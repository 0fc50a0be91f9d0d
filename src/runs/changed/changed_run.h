// The formatter run over the lines a change touched (--changed, --staged): git names the files
// and their lines, and the run re-indents, checks or diffs those lines alone.
#ifndef BRAXLE_RUNS_CHANGED_CHANGED_RUN_H_
#define BRAXLE_RUNS_CHANGED_CHANGED_RUN_H_

#include "replace/file_ops.h"
#include "runs/changed/program.h"
#include "runs/run_options.h"

/// Asks git, through `programs`, for the touched lines of the operands of `options` (of the
/// whole repository when there are none) and runs the formatter on them; gives the exit status.
int run_changed(const file_ops& ops, const program_ops& programs, const run_options& options);

#endif  // BRAXLE_RUNS_CHANGED_CHANGED_RUN_H_
