// What can go wrong in a run, as a value: the step that failed, the system's reason and, for a
// refused line, its number. Each form of the command maps a failure to its own message in one
// place.
#ifndef BRAXLE_REPLACE_FAILURE_H_
#define BRAXLE_REPLACE_FAILURE_H_

/// The step of a run that failed, in the order the steps are taken.
enum class step {
    none,                  ///< nothing failed
    usage,                 ///< the command line names no file, or more than one
    unstaged,              ///< --staged: the file's working text differs from the index
    read_directory,        ///< a directory operand, or one below it, could not be listed
    find_settings,         ///< the place of a file, and so its settings, could not be found
    open_source,           ///< the source is missing or unreadable
    not_regular,           ///< the source is a directory, a FIFO, a device: never read
    stream_is_source,      ///< standard output or standard error is the source file itself
    create_temporary,      ///< the temporary file could not be made, or given the source's access
    read_source,           ///< reading the source failed
    nul_byte,              ///< a line holds a zero byte
    conflict_marker,       ///< a line is a merge conflict marker: the conflict is unresolved
    write_temporary,       ///< writing, syncing or closing the temporary file failed
    source_changed,        ///< the source was changed or replaced by someone else during the run
    source_changed_kept,   ///< the same, found as the new text took the source name: that text
                           ///< could not be put back and is in the temporary
    temporary_is_operand,  ///< the temporary name is also a file the run is to re-indent
    backup_is_operand,     ///< the backup name is also a file the run is to re-indent
    replace,               ///< the new text could not take the source name; it is in the temporary
    replace_split,         ///< the old text is under the backup name, the new one in the temporary
    sync_directory,        ///< the new text has the source name, but its directory entry may not
                           ///< survive a power loss
    write_stdout,          ///< standard output could not take the run's output
    out_of_memory,         ///< memory for the file could not be had; it is left as it is
    hold_output,           ///< the output held for standard output could not be read back from
                           ///< its temporary file
};

/// A failed step. `error` is the errno of the system call that failed (0 when none did);
/// `line` is the 1-based line of a refused line; `stream` is 1 or 2 for stream_is_source.
struct [[nodiscard]] failure {
    step what = step::none;
    int error = 0;
    unsigned long line = 0;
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

/// A line that holds a zero byte: the file is refused.
inline failure nul_byte_at(unsigned long line) {
    failure result = failed(step::nul_byte);
    result.line = line;
    return result;
}

/// A line that is a merge conflict marker: the file is refused.
inline failure conflict_at(unsigned long line) {
    failure result = failed(step::conflict_marker);
    result.line = line;
    return result;
}

#endif  // BRAXLE_REPLACE_FAILURE_H_
