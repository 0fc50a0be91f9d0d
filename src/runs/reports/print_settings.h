// --print-settings: which settings file applies to a file, what it sets, and whether the file is
// handled at all; for finding out why a file is (or is not) re-indented as expected.
#ifndef BRAXLE_RUNS_REPORTS_PRINT_SETTINGS_H_
#define BRAXLE_RUNS_REPORTS_PRINT_SETTINGS_H_

#include "replace/file_ops.h"
#include "runs/run_options.h"

/// Prints, for each operand of `options`, the settings a formatter run with the same options
/// would use for it, with where each comes from; gives the exit status (2 when a settings file
/// met cannot be used, or a file's place cannot be found).
int run_print_settings(const file_ops& ops, const run_options& options);

#endif  // BRAXLE_RUNS_REPORTS_PRINT_SETTINGS_H_
