/*
 * Reads a descriptor to its end into one heap buffer, doubling it when full; only a read of 0
 * bytes counts as the end.
 */
#include "runs/formatter/whole_file.h"

#include <cerrno>
#include <cstring>

int read_whole(const file_ops& ops, int fd, std::uint64_t size_hint, file_text* text) {
    // The extra byte leaves room for the read that finds the end: a hint of 100 gives 101.
    std::size_t room = static_cast<std::size_t>(size_hint) + 1;
    text->bytes.reset(new char[room]);
    text->size = 0;
    for (;;) {
        if (text->size == room) {
            std::size_t larger = room * 2;
            std::unique_ptr<char[]> bytes(new char[larger]);
            std::memcpy(bytes.get(), text->bytes.get(), text->size);
            text->bytes = std::move(bytes);
            room = larger;
        }
        ssize_t got = ops.read(fd, text->bytes.get() + text->size, room - text->size);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (got == 0) {
            return 0;
        }
        text->size += static_cast<std::size_t>(got);
    }
}
