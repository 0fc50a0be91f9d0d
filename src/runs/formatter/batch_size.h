// How many files a batch of the formatter run holds and how many threads share its work: bounded
// by a fixed count, by the bytes of source, and by the descriptors the process may open.
#ifndef BRAXLE_RUNS_FORMATTER_BATCH_SIZE_H_
#define BRAXLE_RUNS_FORMATTER_BATCH_SIZE_H_

#include <cstddef>
#include <cstdint>

#include "replace/file_ops.h"

/// A batch ends at this many files or this many bytes of source, whichever comes first: it
/// bounds the open descriptors (two per file until step B, one until G) and the output of
/// --diff held until the batch is printed.
constexpr std::size_t BATCH_FILES = 1024;
constexpr std::uint64_t BATCH_BYTES = 32u << 20;

/// The descriptors a run may open at once, worked out at its start.
struct descriptor_budget {
    std::size_t limit = 0;   ///< the soft limit on open descriptors, raised where it could be
    std::size_t in_use = 0;  ///< open at the start, and a few kept for the system's libraries
    std::size_t free = 0;    ///< the rest, for the run's files and directories
};
/// Of the output held until a batch is printed, at most this much stays in memory (besides
/// what each file being read holds); the rest waits in the run's spill file.
constexpr std::uint64_t BATCH_HELD_BYTES = 4u << 20;

/// Raises the soft limit on open descriptors as far as a full batch needs, where the hard limit
/// allows (the soft limit is often 1024 while the hard one is far higher), and counts the
/// descriptors open (through `ops`): each batch waits for the disk three times, so fewer, larger
/// batches wait less.
descriptor_budget take_descriptor_budget(const file_ops& ops);

/// The descriptors one file needs at once: its source and its temporary when `rewriting`, its
/// source alone with --check or --diff; and, for a file found by walking a tree, its directory.
std::size_t descriptors_per_file(bool rewriting);

/// How a run shares out its work.
struct batch_plan {
    std::size_t files_per_batch = 1;
    std::size_t workers = 1;     ///< threads that re-indent (step A), the calling one among them
    std::size_t io_threads = 1;  ///< threads that wait for the disk (B to G), the thread that
                                 ///< drives those steps among them
    /// Rewriting, with room for a thread more and for two batches' descriptors: the steps B to
    /// G of a batch may go on (on a thread of their own that drives the I/O threads) while
    /// the next batch is re-indented.
    bool pipelined = false;
};

/// The threads a run may start besides the calling one without their stacks taking more than a
/// quarter of the address space the process may have (ulimit -v); the files' texts need the
/// rest. Without such a limit, as many as asked for.
std::size_t threads_within_address_space();

/// The plan for `files` files, `jobs` of them at once, within `budget`, which must hold
/// descriptors_per_file(rewriting), and with at most `thread_room` threads besides the calling
/// one. When rewriting, a batch holds two descriptors per file until step B and one until G,
/// and while it syncs directories (D, F) each I/O thread holds one more; with --check or --diff
/// each worker holds one descriptor, and only while it reads. No more threads are asked for
/// than there are files for them; where the room is short, workers come first. A pipelined plan
/// holds two batches at once (one in step A, the one before it in B to G): twice the
/// descriptors of one batch and the I/O threads', and one thread more.
batch_plan plan_batches(const descriptor_budget& budget, bool rewriting, std::size_t jobs,
                        std::size_t files, std::size_t thread_room);

#endif  // BRAXLE_RUNS_FORMATTER_BATCH_SIZE_H_
