// How many files a batch of the formatter run holds: bounded by a fixed count, by the bytes of
// source, and by the descriptors the process may open.
#ifndef BRAXLE_RUNS_FORMATTER_BATCH_SIZE_H_
#define BRAXLE_RUNS_FORMATTER_BATCH_SIZE_H_

#include <cstddef>
#include <cstdint>

/// A batch ends at this many files or this many bytes of source, whichever comes first: it
/// bounds the open descriptors (two per file until step B, one until G) and the output of
/// --diff held until the batch is printed.
constexpr std::size_t BATCH_FILES = 1024;
constexpr std::uint64_t BATCH_BYTES = 32u << 20;

/// Of the output held until a batch is printed, at most this much stays in memory (besides
/// what each file being read holds); the rest waits in the run's spill file.
constexpr std::uint64_t BATCH_HELD_BYTES = 4u << 20;

/// Raises the soft limit on open descriptors as far as a full batch needs, where the hard limit
/// allows (the soft limit is often 1024 while the hard one is far higher), and gives the files a
/// batch may hold under the limit as it then is: each batch waits for the disk three times, so
/// fewer, larger batches wait less.
std::size_t raise_descriptor_limit_for_batches();

#endif  // BRAXLE_RUNS_FORMATTER_BATCH_SIZE_H_
