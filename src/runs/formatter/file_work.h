// One file of a formatter run and the run itself, as the steps of a batch see them.
#ifndef BRAXLE_RUNS_FORMATTER_FILE_WORK_H_
#define BRAXLE_RUNS_FORMATTER_FILE_WORK_H_

#include <chrono>
#include <cstdint>
#include <string>

#include "replace/file_ops.h"
#include "replace/replace.h"
#include "runs/formatter/thread_pool.h"
#include "runs/line_selection.h"
#include "runs/output/run_output.h"
#include "runs/output/spool.h"
#include "runs/run_failure.h"
#include "runs/run_options.h"
#include "runs/settings/settings_lookup.h"

/// Where a file is in the steps of its batch. Each step takes the files at one stage and moves
/// each to the next or to `failed`; the steps are listed at the top of formatter_run.cpp.
enum class file_stage {
    listed,        ///< not yet looked at
    deferred,      ///< another run held its lock in step A: handled alone after the batch
    unchanged,     ///< its new text is its text: left alone (and done)
    would_change,  ///< --check or --diff: what would change is in `output` (and done)
    written,       ///< A: its new text is in FILE.tmp, still open
    durable,       ///< B: FILE.tmp is on the disk and closed
    linked,        ///< C: unchanged source, old text linked to FILE.bak (or no backup wanted)
    replaced,      ///< E: FILE holds the new text
    failed,        ///< `fault` says what went wrong and where the texts are (and done)
};

/// One file of the run and what became of it.
struct file_work {
    std::string operand;  ///< the name as given, or as found below a directory operand
    std::string entry;    ///< found below a directory: its name in `file.dir_fd`
    const file_settings* settings = nullptr;  ///< its options (held by the run's settings)
    std::uint64_t size = 0;  ///< bytes read, once it is read (for the progress line)
    replacement file;
    file_stage stage = file_stage::listed;
    run_failure fault;  ///< with `failed`
    spool output;       ///< for standard output: the name (--check) or the diff (--diff)
};

/// Moves `work` to `failed` with `fault`.
inline void fail(file_work* work, const run_failure& fault) {
    work->stage = file_stage::failed;
    work->fault = fault;
}

/// Everything one formatter run works with.
struct formatter_run {
    const file_ops* ops = nullptr;
    const run_options* options = nullptr;
    const std::vector<std::string>* operands = nullptr;  ///< the files and directories named
    const line_selection* lines = nullptr;               ///< the lines of each file that may change
    settings_cache settings;        ///< the settings files read, each directory looked at once
    bool settings_trouble = false;  ///< a settings file could not be used: status 2
    bool rewriting = false;         ///< the files are re-indented in place
    standard_streams streams;       ///< what standard output and error are, to be told from sources
    thread_pool* cpu_pool = nullptr;  ///< re-indents (step A)
    /// Waits for the disk and makes the links, renames and closes (B to G): the steps after A
    /// use it alone, so that a batch's later steps may run beside the next batch's step A.
    thread_pool* io_pool = nullptr;
    spill_file* spill = nullptr;  ///< where the output held for a batch goes beyond a bound
    run_output output;
    bool any_failure = false;
    bool any_change = false;
    /// Progress on a terminal: files done of all, bytes read, when the run began.
    bool show_progress = false;
    std::size_t total_files = 0;
    std::size_t done_files = 0;
    std::uint64_t done_bytes = 0;
    std::chrono::steady_clock::time_point started;
};

#endif  // BRAXLE_RUNS_FORMATTER_FILE_WORK_H_
