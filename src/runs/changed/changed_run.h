// The formatter run over the lines a change touched (--changed, --staged): git names the files
// and their lines, and the run re-indents, checks or diffs those lines alone.
#ifndef BRAXLE_RUNS_CHANGED_CHANGED_RUN_H_
#define BRAXLE_RUNS_CHANGED_CHANGED_RUN_H_

#include <string>
#include <vector>

#include "indenter/line_rules.h"
#include "replace/file_ops.h"
#include "runs/run_options.h"

/// Asks git for the touched lines of the operands of `options` (of the whole repository when
/// there are none) and runs the formatter on them; gives the exit status.
int run_changed(const file_ops& ops, run_options options);

/// The lines of `operand` that may change in a run with `options`: every line (nullptr), the
/// --lines ranges, or the lines a change touched.
const std::vector<line_range>* ranges_for(const run_options& options, const std::string& operand);

#endif  // BRAXLE_RUNS_CHANGED_CHANGED_RUN_H_
