// The formatter run: many files and whole trees in one process, silent on success, with a
// check mode and a diff; and the filter from standard input to standard output.
#ifndef BRAXLE_DRIVER_FORMATTER_H_
#define BRAXLE_DRIVER_FORMATTER_H_

#include "driver/command_line.h"
#include "driver/file_ops.h"

/// Exit statuses of the formatter run and the filter.
constexpr int FORMATTER_OK = 0;       ///< every file handled; with --check or --diff, none changes
constexpr int FORMATTER_FAILED = 1;   ///< a file failed; with --check or --diff, some would change
constexpr int FORMATTER_TROUBLE = 2;  ///< a usage error; with --check or --diff, any failure

/// Re-indents (or checks, or diffs) every file and directory operand of `line`; gives the status.
int run_formatter(const file_ops& ops, const command_line& line);

/// Re-indents standard input to standard output (or checks or diffs it); gives the status.
int run_filter(const file_ops& ops, const command_line& line);

#endif  // BRAXLE_DRIVER_FORMATTER_H_
