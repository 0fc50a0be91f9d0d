// The formatter run: many files and whole trees in one process, silent on success, with a
// check mode and a diff.
#ifndef BRAXLE_RUNS_FORMATTER_FORMATTER_RUN_H_
#define BRAXLE_RUNS_FORMATTER_FORMATTER_RUN_H_

#include <string>
#include <vector>

#include "replace/file_ops.h"
#include "runs/line_selection.h"
#include "runs/run_options.h"

/// Re-indents (or checks, or diffs, as `options` asks) every file and directory of `operands`,
/// only the `lines` of each that may change; gives the exit status.
int run_formatter(const file_ops& ops, const run_options& options,
                  const std::vector<std::string>& operands, const line_selection& lines);

#endif  // BRAXLE_RUNS_FORMATTER_FORMATTER_RUN_H_
