#include "runs/text/line_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

bool is_marker_byte(char byte) {
    return byte == '<' || byte == '=' || byte == '>' || byte == '|';
}

bool is_blank_byte(char byte) {
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r' || byte == '\v' ||
           byte == '\f';
}

/// What the first bytes of a line say of it: a conflict marker, not one, or not known until
/// more of the line is read.
enum class marker_verdict { marker, not_marker, need_more };

// Judges the line that starts with the `count` bytes at `line`; `whole` says that the line has
// no more bytes than these (the text ends there).
marker_verdict judge_line_start(const char* line, std::size_t count, bool whole) {
    const std::size_t seen = std::min(count, CONFLICT_MARKER_SIZE);
    if (seen > 0 && !is_marker_byte(line[0])) {
        return marker_verdict::not_marker;
    }
    for (std::size_t at = 1; at < seen; ++at) {
        if (line[at] != line[0]) {
            return marker_verdict::not_marker;
        }
    }
    if (count > CONFLICT_MARKER_SIZE) {
        return is_blank_byte(line[CONFLICT_MARKER_SIZE]) ? marker_verdict::marker
                                                         : marker_verdict::not_marker;
    }
    if (whole) {
        return count == CONFLICT_MARKER_SIZE ? marker_verdict::marker : marker_verdict::not_marker;
    }
    return marker_verdict::need_more;
}

}  // namespace

bool is_conflict_marker(std::string_view line) {
    return judge_line_start(line.data(), line.size(), true) == marker_verdict::marker;
}

void reader_open(line_reader* reader, const file_ops* ops, int fd, std::size_t read_size) {
    reader->ops = ops;
    reader->fd = fd;
    reader->at_end = false;
    reader->error = 0;
    reader->line_number = 0;
    reader->read_size = read_size > 0 ? read_size : 1;
    reader->buffer_offset = 0;
    reader->line_start = 0;
    reader->start = 0;
    reader->end = 0;
    reader->zero_at = 0;
    reader->refuse_conflicts = false;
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
    std::size_t searched = 0;  // unread bytes already known to hold no newline
    std::size_t length = 0;
    for (;;) {
        const char* begin = reader->buffer.get() + reader->start;
        std::size_t available = reader->end - reader->start;
        const void* newline = std::memchr(begin + searched, '\n', available - searched);
        std::size_t scanned =
            newline != nullptr ? static_cast<std::size_t>(static_cast<const char*>(newline) - begin)
                               : available;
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
    if (reader->refuse_conflicts &&
        is_conflict_marker({reader->buffer.get() + reader->start, length})) {
        return read_result::conflict;
    }
    if (line != nullptr) {
        const char* begin = reader->buffer.get() + reader->start;
        if (line->size() < length + 2) {
            line->resize(length + 2);
        }
        std::memcpy(line->data(), begin, length);
        (*line)[length] = '\0';
    }
    reader->line_start = reader->start;
    reader->start += length;
    return read_result::line;
}

namespace {

// Looks for a conflict marker at the start of each line among the `clean` bytes (no zero among
// them) at the reader's `start`, the first of them at a line's start when `at_line_start`. Gives
// where the bytes taken end: all of them, or the start of a line whose first bytes are yet to
// be read; `found` is the offset of a marker's line, or npos.
std::size_t find_marker(const line_reader& reader, std::size_t clean, bool zero_follows,
                        bool* at_line_start, std::size_t* found) {
    const char* begin = reader.buffer.get() + reader.start;
    *found = std::string_view::npos;
    std::size_t at = 0;
    if (!*at_line_start) {
        const void* newline = std::memchr(begin, '\n', clean);
        if (newline == nullptr) {
            return clean;  // still within the line that began before these bytes
        }
        at = static_cast<std::size_t>(static_cast<const char*>(newline) - begin) + 1;
    }
    for (;;) {
        // `at` starts a line.
        const std::size_t count = clean - at;
        const bool whole = !zero_follows && reader.at_end;
        const marker_verdict verdict = judge_line_start(begin + at, count, whole);
        if (verdict == marker_verdict::marker) {
            *found = at;
            return at;
        }
        if (verdict == marker_verdict::need_more && !zero_follows && !reader.at_end) {
            *at_line_start = true;
            return at;  // its first bytes come with the next read
        }
        const void* newline = std::memchr(begin + at, '\n', count);
        if (newline == nullptr) {
            *at_line_start = false;
            return clean;
        }
        at = static_cast<std::size_t>(static_cast<const char*>(newline) - begin) + 1;
    }
}

}  // namespace

read_result read_to_nul(line_reader* reader) {
    bool at_line_start = true;  // the reader stands after a whole line
    for (;;) {
        const char* begin = reader->buffer.get() + reader->start;
        std::size_t available = reader->end - reader->start;
        const void* zero = std::memchr(begin, '\0', available);
        std::size_t clean = zero != nullptr
                                ? static_cast<std::size_t>(static_cast<const char*>(zero) - begin)
                                : available;
        std::size_t taken = clean;
        if (reader->refuse_conflicts) {
            std::size_t marker = 0;
            taken = find_marker(*reader, clean, zero != nullptr, &at_line_start, &marker);
            if (marker != std::string_view::npos) {
                reader->line_number +=
                    static_cast<unsigned long>(std::count(begin, begin + marker, '\n')) + 1;
                return read_result::conflict;
            }
        }
        reader->line_number += static_cast<unsigned long>(std::count(begin, begin + taken, '\n'));
        if (zero != nullptr) {
            ++reader->line_number;  // the line that holds it
            return read_result::has_nul;
        }
        reader->start += taken;
        reader->line_start = reader->start;
        reader->zero_at = reader->end;
        if (reader->at_end && reader->start == reader->end) {
            return read_result::end;
        }
        if (!read_more(reader)) {
            return read_result::failed;
        }
    }
}
