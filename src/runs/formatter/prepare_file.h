// Step A of a batch for one file: open and lock it, read it, and re-indent it in the way the
// run's mode asks (rewrite, check or diff).
#ifndef BRAXLE_RUNS_FORMATTER_PREPARE_FILE_H_
#define BRAXLE_RUNS_FORMATTER_PREPARE_FILE_H_

#include "runs/formatter/file_work.h"

/// Takes `work` from `listed` to `unchanged`, `would_change`, `written` or `failed`; with
/// `wait` false, to `deferred` when another run holds its lock. Every stage but `written`
/// leaves the source released.
void prepare_file(const formatter_run& run, file_work* work, bool wait);

#endif  // BRAXLE_RUNS_FORMATTER_PREPARE_FILE_H_
