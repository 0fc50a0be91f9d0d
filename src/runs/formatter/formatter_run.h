// The formatter run: many files and whole trees in one process, silent on success, with a
// check mode and a diff.
#ifndef BRAXLE_RUNS_FORMATTER_FORMATTER_RUN_H_
#define BRAXLE_RUNS_FORMATTER_FORMATTER_RUN_H_

#include "replace/file_ops.h"
#include "runs/run_options.h"

/// Re-indents (or checks, or diffs) every file and directory operand of `options`; gives the
/// exit status.
int run_formatter(const file_ops& ops, const run_options& options);

#endif  // BRAXLE_RUNS_FORMATTER_FORMATTER_RUN_H_
