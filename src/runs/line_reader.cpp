#include "runs/line_reader.h"

#include <cerrno>
#include <cstring>

void reader_open(line_reader* reader, const file_ops* ops, int fd) {
    reader->ops = ops;
    reader->fd = fd;
    reader->at_end = false;
    reader->line_number = 0;
    reader->start = 0;
    reader->end = 0;
    if (reader->buffer.size() < READ_BUFFER_SIZE) {
        reader->buffer.resize(READ_BUFFER_SIZE);
    }
}

// Makes room after the unread bytes (moving them to the front, or growing the buffer when they
// fill it) and reads once more; sets `at_end` when the source has nothing more.
static bool read_more(line_reader* reader) {
    if (reader->start > 0) {
        std::memmove(reader->buffer.data(), reader->buffer.data() + reader->start,
                     reader->end - reader->start);
        reader->end -= reader->start;
        reader->start = 0;
    }
    if (reader->end == reader->buffer.size()) {
        reader->buffer.resize(reader->buffer.size() * 2);  // a line longer than the buffer
    }
    for (;;) {
        std::size_t room = reader->buffer.size() - reader->end;
        std::size_t ask = room < READ_BUFFER_SIZE ? room : READ_BUFFER_SIZE;
        ssize_t got = reader->ops->read(reader->fd, reader->buffer.data() + reader->end, ask);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (got == 0) {
            reader->at_end = true;
        }
        reader->end += static_cast<std::size_t>(got);
        return true;
    }
}

read_result read_line(line_reader* reader, std::vector<char>* line) {
    std::size_t searched = 0;  // unread bytes already known to hold no newline
    std::size_t length = 0;
    for (;;) {
        const char* begin = reader->buffer.data() + reader->start;
        std::size_t available = reader->end - reader->start;
        const void* newline = std::memchr(begin + searched, '\n', available - searched);
        if (newline != nullptr) {
            length = static_cast<std::size_t>(static_cast<const char*>(newline) - begin) + 1;
            break;
        }
        searched = available;
        if (reader->at_end) {
            if (available == 0) {
                return read_result::end;
            }
            length = available;  // the last line, without a newline
            break;
        }
        if (!read_more(reader)) {
            return read_result::failed;
        }
    }
    ++reader->line_number;
    const char* begin = reader->buffer.data() + reader->start;
    if (std::memchr(begin, '\0', length) != nullptr) {
        return read_result::has_nul;
    }
    if (line->size() < length + 2) {
        line->resize(length + 2);
    }
    std::memcpy(line->data(), begin, length);
    (*line)[length] = '\0';
    reader->start += length;
    return read_result::line;
}
