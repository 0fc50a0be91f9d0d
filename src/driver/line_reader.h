// Reads the source line by line into the line buffer, refusing lines the indenter cannot take
// whole and lines that hold a zero byte.
#ifndef BRAXLE_DRIVER_LINE_READER_H_
#define BRAXLE_DRIVER_LINE_READER_H_

#include <cstddef>

/// Bytes read from the source at a time.
constexpr std::size_t READ_BUFFER_SIZE = 64 * 1024;

/// An open source being read, with the bytes read ahead of the current line.
struct line_reader {
    int fd;
    bool at_end;                ///< the source has no more bytes to give
    unsigned long line_number;  ///< 1-based number of the line last read
    std::size_t start;          ///< first unread byte in `buffer`
    std::size_t end;            ///< one past the last byte read into `buffer`
    char buffer[READ_BUFFER_SIZE];
};

/// What one call of read_line found.
enum class read_result {
    line,      ///< the next line is in the line buffer
    end,       ///< the source is exhausted
    too_long,  ///< the next line is longer than the indenter takes
    has_nul,   ///< the next line holds a zero byte
    failed,    ///< reading the source failed
};

/// Starts reading the open file `fd` from its current position.
void reader_open(line_reader* reader, int fd);

/// Copies the next line, its newline included when it has one, into `line` as a zero-terminated
/// string. `line` must hold LINE_BUF_SIZE bytes.
read_result read_line(line_reader* reader, char* line);

#endif  // BRAXLE_DRIVER_LINE_READER_H_
