// Reads the source line by line, lines of any length whole, refusing lines that hold a zero
// byte as soon as the byte is read.
#ifndef BRAXLE_RUNS_TEXT_LINE_READER_H_
#define BRAXLE_RUNS_TEXT_LINE_READER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "replace/file_ops.h"

/// Bytes asked for in one read of the source by default; the buffer grows past the size of one
/// read only for a longer line.
constexpr std::size_t READ_BUFFER_SIZE = 64 * 1024;

/// An open source being read, with the bytes read ahead of the current line.
struct line_reader {
    const file_ops* ops = nullptr;
    int fd = -1;
    bool at_end = false;                       ///< the source has no more bytes to give
    int error = 0;                             ///< why the read that failed failed
    unsigned long line_number = 0;             ///< 1-based number of the line last read
    std::size_t read_size = READ_BUFFER_SIZE;  ///< bytes asked for in one read
    std::uint64_t buffer_offset = 0;           ///< where in the source `buffer` begins
    std::size_t line_start = 0;                ///< first byte in `buffer` of the line last read
    std::size_t start = 0;                     ///< first unread byte in `buffer`
    std::size_t end = 0;                       ///< one past the last byte read into `buffer`
    /// The first zero byte in `buffer` at or after `start`, or `end` when the bytes read hold
    /// none: each block read is searched once, as it comes, rather than each line.
    std::size_t zero_at = 0;
    std::size_t capacity = 0;  ///< bytes `buffer` has room for
    /// A line that is a merge conflict marker refuses the text, as a zero byte does: every form
    /// but the classic run sets it, so that a conflict is never re-indented out of sight.
    bool refuse_conflicts = false;
    std::unique_ptr<char[]> buffer;  ///< not cleared first: only bytes read are looked at
};

/// What one call of read_line found.
enum class read_result {
    line,      ///< the next line is in the line buffer
    end,       ///< the source is exhausted
    has_nul,   ///< the next line holds a zero byte
    conflict,  ///< the next line is a merge conflict marker (with `refuse_conflicts`)
    failed,    ///< reading the source failed; errno and the reader's `error` tell why
};

/// The length of a merge conflict marker: git's default, and what `git diff --check` finds.
constexpr std::size_t CONFLICT_MARKER_SIZE = 7;

/// Whether `line` (its newline included, if it has one) is a merge conflict marker as git
/// writes them: seven '<', '|', '=' or '>' at the start of the line, then white space or the
/// line's end ("<<<<<<< HEAD", "=======", ">>>>>>> branch", "||||||| base").
bool is_conflict_marker(std::string_view line);

/// Starts reading the open file `fd` through `ops` from its current position, asking for
/// `read_size` bytes a read.
void reader_open(line_reader* reader, const file_ops* ops, int fd,
                 std::size_t read_size = READ_BUFFER_SIZE);

/// Copies the next line, its newline included when it has one, into `line` as a zero-terminated
/// string followed by one spare byte, as indent_line needs it; with `line` null, only finds it
/// (`last_line` gives it). A zero byte is found as soon as it is read, so that a source refused
/// at its first bytes is not read on.
read_result read_line(line_reader* reader, std::vector<char>* line);

/// The line read last, as it is in the source; good until the next read.
inline std::string_view last_line(const line_reader& reader) {
    return {reader.buffer.get() + reader.line_start, reader.start - reader.line_start};
}

/// The bytes of the source read so far.
inline std::uint64_t bytes_read(const line_reader& reader) {
    return reader.buffer_offset + reader.end;
}

/// Reads the rest of the source without splitting it into lines, only to find a zero byte in
/// it, or with `refuse_conflicts` a merge conflict marker: has_nul or conflict (with
/// `line_number` the number of the line that holds it), end or failed. Memory stays a block.
read_result read_to_nul(line_reader* reader);

#endif  // BRAXLE_RUNS_TEXT_LINE_READER_H_
