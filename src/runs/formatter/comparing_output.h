// Where the new text of a file goes while it is made: compared with the old text as long as they
// agree, so that a file that needs no change costs no copy and no write; from the first
// difference on, into the temporary file (or nowhere, with --check: the answer is known).
#ifndef BRAXLE_RUNS_FORMATTER_COMPARING_OUTPUT_H_
#define BRAXLE_RUNS_FORMATTER_COMPARING_OUTPUT_H_

#include <cstddef>
#include <string_view>

#include "replace/failure.h"
#include "replace/file_ops.h"
#include "replace/replace.h"

struct comparing_output {
    const file_ops* ops = nullptr;
    replacement* file = nullptr;  ///< whose temporary receives the new text
    std::string_view old_text;
    bool write = true;       ///< false with --check: stop at the first difference
    std::size_t agreed = 0;  ///< bytes of new text so far, all equal to the old text's first
    bool differs = false;
    bool temporary_made = false;  ///< FILE.tmp exists and is open
    failure fault;                ///< why the temporary could not be made or written
};

/// A text_sink write function for a comparing_output `context`: false once the answer is known
/// (--check) or the temporary failed.
bool compare_or_write(void* context, const char* bytes, std::size_t count);

/// After the whole new text: a new text that is the old one cut short differs too. Gives false
/// when the temporary failed.
bool finish_comparing(comparing_output* output);

#endif  // BRAXLE_RUNS_FORMATTER_COMPARING_OUTPUT_H_
