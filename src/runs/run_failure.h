// What can go wrong in a run, as a value: a step of the replacement of a file (the replacement
// layer's own failure), or a step of the run around it (the command line, reading a text,
// standard output, git). Each form of the command maps a failure to its own message in one
// place (messages.cpp).
#ifndef BRAXLE_RUNS_RUN_FAILURE_H_
#define BRAXLE_RUNS_RUN_FAILURE_H_

#include "replace/failure.h"

/// The step of a run that failed, beyond the replacement of a file.
enum class run_step {
    none,                  ///< nothing failed
    replacing,             ///< a step of the replacement: see `replacement`
    usage,                 ///< the command line cannot be taken
    unstaged,              ///< --staged: the file's working text differs from the index
    read_directory,        ///< a directory operand, or one below it, could not be listed
    find_settings,         ///< the place of a file, and so its settings, could not be found
    read_source,           ///< reading the source failed
    nul_byte,              ///< a line holds a zero byte
    conflict_marker,       ///< a line is a merge conflict marker: the conflict is unresolved
    temporary_is_operand,  ///< the temporary name is also a file the run is to re-indent
    backup_is_operand,     ///< the backup name is also a file the run is to re-indent
    write_stdout,          ///< standard output could not take the run's output
    out_of_memory,         ///< memory for the file could not be had; it is left as it is
    hold_output,           ///< the output held for standard output could not be read back
                           ///< from its temporary file
};

/// A failed step. `error` is the errno of the system call that failed (0 when none did);
/// `line` is the 1-based line of a refused line.
struct [[nodiscard]] run_failure {
    run_step what = run_step::none;
    failure replacement;  ///< with `replacing`, the step of the replacement that failed
    int error = 0;
    unsigned long line = 0;

    run_failure() = default;
    /// A failure of the replacement of a file, as the run sees it (none stays none).
    run_failure(const failure& fault)  // NOLINT(google-explicit-constructor): every replacement
        : what(fault ? run_step::replacing : run_step::none), replacement(fault) {}  // step is one

    explicit operator bool() const { return what != run_step::none; }
};

/// A failure of the run's step `what` with the reason `error`.
inline run_failure failed(run_step what, int error = 0) {
    run_failure result;
    result.what = what;
    result.error = error;
    return result;
}

/// The line `line` refuses the text (a zero byte, a conflict marker).
inline run_failure refused_at(run_step what, unsigned long line) {
    run_failure result = failed(what);
    result.line = line;
    return result;
}

#endif  // BRAXLE_RUNS_RUN_FAILURE_H_
