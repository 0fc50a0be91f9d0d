/*
 * Splits what a descriptor delivers into lines, using one buffer whose unread bytes run from
 * `start` to `end`. read_line and read_to_nul search those bytes and call read_more when they need
 * others, which may shift or replace the buffer. `zero_at` marks the first unread zero byte, or
 * equals `end` when there is none. reader_open must come first, since it sets every position the
 * others rely on.
 */
#include "runs/line_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

void reader_open(line_reader* reader, const file_ops* ops, int fd, std::size_t read_size) {
    reader->ops = ops;
    reader->fd = fd;
    reader->at_end = false;
    reader->error = 0;
    reader->line_number = 0;
    // A read that asks for 0 bytes would return 0 and pass for the end of the source.
    reader->read_size = read_size > 0 ? read_size : 1;
    reader->buffer_offset = 0;
    reader->line_start = 0;
    reader->start = 0;
    reader->end = 0;
    reader->zero_at = 0;
    // A buffer that is already large enough is kept from an earlier open; its old bytes lie
    // outside the empty unread range.
    if (reader->capacity < reader->read_size) {
        reader->buffer.reset(new char[reader->read_size]);
        reader->capacity = reader->read_size;
    }
}

// Makes room after the unread bytes (moving them to the front, or growing the buffer when they
// fill it) and reads once more; sets `at_end` when the source has nothing more.
static bool read_more(line_reader* reader) {
    char* buffer = reader->buffer.get();
    if (reader->start > 0) {
        std::memmove(buffer, buffer + reader->start, reader->end - reader->start);
        // Keeps this the source offset of the buffer's first byte, counted from where reading
        // began.
        reader->buffer_offset += reader->start;
        reader->end -= reader->start;
        reader->zero_at -= reader->start;
        reader->start = 0;
    }
    if (reader->end == reader->capacity) {  // a line longer than the buffer
        std::size_t larger = reader->capacity * 2;
        std::unique_ptr<char[]> grown(new char[larger]);
        std::memcpy(grown.get(), buffer, reader->end);
        reader->buffer = std::move(grown);
        reader->capacity = larger;
    }
    for (;;) {
        std::size_t room = reader->capacity - reader->end;
        std::size_t ask = std::min(room, reader->read_size);
        ssize_t got = reader->ops->read(reader->fd, reader->buffer.get() + reader->end, ask);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            reader->error = errno;
            return false;
        }
        if (got == 0) {
            reader->at_end = true;
        }
        const std::size_t read_from = reader->end;
        reader->end += static_cast<std::size_t>(got);
        // With `end` and `zero_at` both 10, five new bytes whose third is zero put `zero_at` at
        // 12; with no zero it becomes 15.
        if (reader->zero_at == read_from) {  // no zero byte before these: look among them
            const char* bytes = reader->buffer.get();
            const void* zero = std::memchr(bytes + read_from, '\0', reader->end - read_from);
            reader->zero_at = zero != nullptr
                                  ? static_cast<std::size_t>(static_cast<const char*>(zero) - bytes)
                                  : reader->end;
        }
        return true;
    }
}

read_result read_line(line_reader* reader, std::vector<char>* line) {
    // Counted from `start`, so it still holds after read_more moves the bytes.
    std::size_t searched = 0;  // unread bytes already known to hold no newline
    std::size_t length = 0;
    for (;;) {
        const char* begin = reader->buffer.get() + reader->start;
        std::size_t available = reader->end - reader->start;
        const void* newline = std::memchr(begin + searched, '\n', available - searched);
        std::size_t scanned =
            newline != nullptr ? static_cast<std::size_t>(static_cast<const char*>(newline) - begin)
                               : available;
        // A zero byte after the newline is left for a later call. Here `start` stays put, so the
        // line remains unread.
        if (reader->zero_at - reader->start < scanned) {  // a zero byte before the line's end
            ++reader->line_number;
            return read_result::has_nul;
        }
        if (newline != nullptr) {
            length = scanned + 1;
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
    if (line != nullptr) {
        const char* begin = reader->buffer.get() + reader->start;
        // The vector only grows, so its size is not the line's length; the zero written after the
        // copy ends the text.
        if (line->size() < length + 2) {
            line->resize(length + 2);
        }
        std::memcpy(line->data(), begin, length);
        (*line)[length] = '\0';
    }
    // The line's bytes stay in the buffer between these two positions until the next read_more,
    // even when `line` is null.
    reader->line_start = reader->start;
    reader->start += length;
    return read_result::line;
}

// Discards text up to the next zero byte, counting newlines on the way.
read_result read_to_nul(line_reader* reader) {
    for (;;) {
        const char* begin = reader->buffer.get() + reader->start;
        std::size_t available = reader->end - reader->start;
        const void* zero = std::memchr(begin, '\0', available);
        std::size_t clean = zero != nullptr
                                ? static_cast<std::size_t>(static_cast<const char*>(zero) - begin)
                                : available;
        reader->line_number += static_cast<unsigned long>(std::count(begin, begin + clean, '\n'));
        if (zero != nullptr) {
            ++reader->line_number;  // the line that holds it
            return read_result::has_nul;
        }
        // With everything marked as read, read_more refills from the front, so the buffer does not
        // grow however long the text is.
        reader->start = reader->end;
        reader->line_start = reader->start;
        reader->zero_at = reader->end;
        if (reader->at_end) {
            return read_result::end;
        }
        if (!read_more(reader)) {
            return read_result::failed;
        }
    }
}
