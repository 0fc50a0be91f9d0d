/*
 * Splits a descriptor's bytes into lines through one fixed buffer. After reader_open, each
 * read_line call has fill_buffer top up the unread bytes between start and end, then looks for a
 * newline there and copies one line out. A refused line stays unread in the buffer.
 */
#include "driver/line_reader.h"

#include <cerrno>
#include <cstring>

#include "driver/file_ops.h"
#include "indenter/indenter.h"

// The most bytes a line that is taken can span: its characters and its newline.
constexpr std::size_t MAX_LINE_BYTES = MAX_LINE_CHARS + 1;

void reader_open(line_reader* reader, int fd) {
    reader->fd = fd;
    reader->at_end = false;
    reader->line_number = 0;
    reader->start = 0;
    reader->end = 0;
}

// Reads until a whole line of the longest length taken is buffered or the source ends.
static bool fill_buffer(line_reader* reader) {
    if (reader->end - reader->start >= MAX_LINE_BYTES || reader->at_end) {
        return true;
    }
    // Moving the unread bytes to the front leaves the rest of the buffer free for reading; the two
    // regions can overlap, hence memmove.
    std::memmove(reader->buffer, reader->buffer + reader->start, reader->end - reader->start);
    reader->end -= reader->start;
    reader->start = 0;
    while (reader->end < MAX_LINE_BYTES && !reader->at_end) {
        ssize_t got =
            disk->read(reader->fd, reader->buffer + reader->end, READ_BUFFER_SIZE - reader->end);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // A read may give fewer bytes than asked for, so only a count of zero marks the end.
        if (got == 0) {
            reader->at_end = true;
        }
        reader->end += static_cast<std::size_t>(got);
    }
    return true;
}

read_result read_line(line_reader* reader, char* line) {
    if (!fill_buffer(reader)) {
        return read_result::failed;
    }
    std::size_t available = reader->end - reader->start;
    if (available == 0) {
        return read_result::end;
    }
    ++reader->line_number;
    const char* begin = reader->buffer + reader->start;
    std::size_t window = available < MAX_LINE_BYTES ? available : MAX_LINE_BYTES;
    const void* newline = std::memchr(begin, '\n', window);
    std::size_t length;
    if (newline != nullptr) {
        length = static_cast<std::size_t>(static_cast<const char*>(newline) - begin) + 1;
    } else if (available >= MAX_LINE_BYTES) {
        // With MAX_LINE_BYTES bytes buffered and no newline among them, the line has more than
        // MAX_LINE_CHARS characters.
        return read_result::too_long;
    } else {
        length = available;  // the last line, without a newline
    }
    if (std::memchr(begin, '\0', length) != nullptr) {
        return read_result::has_nul;
    }
    std::memcpy(line, begin, length);
    line[length] = '\0';
    reader->start += length;
    return read_result::line;
}
