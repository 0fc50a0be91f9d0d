// Reads the source line by line, lines of any length whole, refusing lines that hold a zero
// byte.
#ifndef BRAXLE_RUNS_LINE_READER_H_
#define BRAXLE_RUNS_LINE_READER_H_

#include <cstddef>
#include <vector>

#include "replace/file_ops.h"

/// Bytes asked for in one read of the source; the buffer grows past this only for a longer line.
constexpr std::size_t READ_BUFFER_SIZE = 64 * 1024;

/// An open source being read, with the bytes read ahead of the current line.
struct line_reader {
    const file_ops* ops = nullptr;
    int fd = -1;
    bool at_end = false;            ///< the source has no more bytes to give
    unsigned long line_number = 0;  ///< 1-based number of the line last read
    std::size_t start = 0;          ///< first unread byte in `buffer`
    std::size_t end = 0;            ///< one past the last byte read into `buffer`
    std::vector<char> buffer;
};

/// What one call of read_line found.
enum class read_result {
    line,     ///< the next line is in the line buffer
    end,      ///< the source is exhausted
    has_nul,  ///< the next line holds a zero byte
    failed,   ///< reading the source failed; errno tells why
};

/// Starts reading the open file `fd` through `ops` from its current position.
void reader_open(line_reader* reader, const file_ops* ops, int fd);

/// Copies the next line, its newline included when it has one, into `line` as a zero-terminated
/// string followed by one spare byte, as indent_line needs it.
read_result read_line(line_reader* reader, std::vector<char>* line);

#endif  // BRAXLE_RUNS_LINE_READER_H_
