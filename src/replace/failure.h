// What can go wrong in the replacement of a file, as a value: the step that failed and the
// system's reason. The runs wrap it in failures of their own (runs/run_failure.h) and map each
// to its message in one place.
#ifndef BRAXLE_REPLACE_FAILURE_H_
#define BRAXLE_REPLACE_FAILURE_H_

/// The step of the replacement of a file that failed, in the order the steps are taken.
enum class step {
    none,                 ///< nothing failed
    open_source,          ///< the source is missing or unreadable
    not_regular,          ///< the source is a directory, a FIFO, a device: never read
    stream_is_source,     ///< standard output or standard error is the source file itself
    create_temporary,     ///< the temporary file could not be made, or given the source's access
    write_temporary,      ///< writing, syncing or closing the temporary file failed
    source_changed,       ///< the source was changed or replaced by someone else during the run
    source_changed_kept,  ///< the same, found as the new text took the source name: that text
                          ///< could not be put back and is in the temporary
    replace,              ///< the new text could not take the source name; it is in the temporary
    replace_split,        ///< the old text is under the backup name, the new one in the temporary
    sync_directory,       ///< the new text has the source name, but its directory entry may not
                          ///< survive a power loss
};

/// A failed step. `error` is the errno of the system call that failed (0 when none did);
/// `stream` is 1 or 2 for stream_is_source.
struct [[nodiscard]] failure {
    step what = step::none;
    int error = 0;
    int stream = 0;

    explicit operator bool() const { return what != step::none; }
};

/// A failure of step `what` with the reason `error`.
inline failure failed(step what, int error = 0) {
    failure result;
    result.what = what;
    result.error = error;
    return result;
}

#endif  // BRAXLE_REPLACE_FAILURE_H_
