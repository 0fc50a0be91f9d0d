// What a formatter run or the filter writes on standard output and standard error: a reader
// that quits early is no failure; any other failure of standard output is said once, at the end.
#ifndef BRAXLE_RUNS_OUTPUT_RUN_OUTPUT_H_
#define BRAXLE_RUNS_OUTPUT_RUN_OUTPUT_H_

#include <string>

#include "replace/file_ops.h"
#include "runs/output/spool.h"

struct run_output {
    const file_ops* ops = nullptr;
    int stdout_error = 0;        ///< why writing to standard output failed, once it has
    bool stdout_closed = false;  ///< standard output was closed at the start: writing it fails
};

/// Writes `count` bytes on standard output; a standard output closed at the start (`closed`)
/// takes nothing and fails as a closed descriptor does. Gives 0 or an errno value.
int write_stdout(const file_ops& ops, bool closed, const char* bytes, std::size_t count);

/// Writes `text` on the descriptor `fd` (1 or 2).
void put_text(run_output* output, int fd, const std::string& text);

/// Writes the held text `text` on the descriptor `fd` (1 or 2), as put_text does; stops at the
/// first failed write. Gives 0, or the errno of a failed read of its spill file.
int put_spool(run_output* output, int fd, const spool& text);

/// Says on standard error that standard output could not take what was meant for it, if so.
void report_stdout_failure(run_output* output);

#endif  // BRAXLE_RUNS_OUTPUT_RUN_OUTPUT_H_
