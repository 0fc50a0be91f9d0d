// A whole file read into memory at once, for the forms that compare, show or filter the new
// text rather than stream it.
#ifndef BRAXLE_RUNS_FORMATTER_WHOLE_FILE_H_
#define BRAXLE_RUNS_FORMATTER_WHOLE_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "replace/file_ops.h"

/// A whole file's bytes, without the cost of clearing the memory first.
struct file_text {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
    std::string_view view() const { return {bytes.get(), size}; }
};

/// Reads the whole open file `fd` into `text`; gives 0 or the errno of the failed read. The
/// whole file comes in one read when `size_hint` is its size; a file that grew meanwhile comes
/// in pieces.
int read_whole(const file_ops& ops, int fd, std::uint64_t size_hint, file_text* text);

#endif  // BRAXLE_RUNS_FORMATTER_WHOLE_FILE_H_
