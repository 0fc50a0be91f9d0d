// The filter: standard input re-indented to standard output, for editors; or checked, or
// diffed.
#ifndef BRAXLE_RUNS_FILTER_FILTER_H_
#define BRAXLE_RUNS_FILTER_FILTER_H_

#include "replace/file_ops.h"
#include "runs/run_options.h"

/// Re-indents standard input to standard output (or checks or diffs it); gives the exit status.
/// A standard input or output that was `closed` when the process started is a failure.
int run_filter(const file_ops& ops, const run_options& options, const closed_streams& closed);

#endif  // BRAXLE_RUNS_FILTER_FILTER_H_
