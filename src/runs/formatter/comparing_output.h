// Where the new text of a file goes while it is made: nowhere as long as each new line equals
// its old line, so that a file that needs no change costs no copy and no write; from the first
// line that changes on, into the temporary file, after the old text before that line.
#ifndef BRAXLE_RUNS_FORMATTER_COMPARING_OUTPUT_H_
#define BRAXLE_RUNS_FORMATTER_COMPARING_OUTPUT_H_

#include <cstdint>
#include <string_view>

#include "replace/file_ops.h"
#include "replace/replace.h"
#include "runs/run_failure.h"
#include "runs/text/line_stream.h"

/// From the first line of `stream` that changed on: makes the temporary file of `file` and
/// writes into it the old text's first `agreed` bytes (which the new text repeats), `first_new`
/// (the changed line's new text), then every further line of `stream` re-indented. Gives the
/// failure of the temporary or of the copy; `result` gets how reading ended. The temporary stays
/// open, unless it could not be made.
run_failure write_from_change(const file_ops& ops, replacement* file, line_stream* stream,
                              std::uint64_t agreed, std::string_view first_new,
                              read_result* result);

#endif  // BRAXLE_RUNS_FORMATTER_COMPARING_OUTPUT_H_
