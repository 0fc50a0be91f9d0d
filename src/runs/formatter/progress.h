// The progress line a long formatter run shows on a terminal: "braxle: N of M files, X MB/s",
// rewritten in place and cleared before any other message and at the end.
#ifndef BRAXLE_RUNS_FORMATTER_PROGRESS_H_
#define BRAXLE_RUNS_FORMATTER_PROGRESS_H_

#include <cstddef>

#include "runs/formatter/file_work.h"

/// Whether standard error is a terminal with fewer rows than there are `files`: then a run is
/// long enough to be worth a progress line.
bool worth_progress(const file_ops& ops, std::size_t files);

/// Writes the progress line anew, when the run shows one.
void show_progress(formatter_run* run);

/// Clears the progress line, when the run shows one.
void clear_progress(formatter_run* run);

#endif  // BRAXLE_RUNS_FORMATTER_PROGRESS_H_
