#include "runs/output/spool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace {

// Names tried for a spill file where the file system cannot make one without a name.
constexpr int NAMED_ATTEMPTS = 100;

// Where spill files are made: $TMPDIR, or /tmp.
std::string spill_directory() {
    const char* directory = std::getenv("TMPDIR");
    return directory != nullptr && directory[0] != '\0' ? directory : "/tmp";
}

// Opens a new file in `directory` that has no name: with O_TMPFILE where the file system can,
// else under a new name that is removed at once. Gives its descriptor, or -1.
int open_unnamed(const file_ops& ops, const std::string& directory) {
    const mode_t owner_only = S_IRUSR | S_IWUSR;
    int fd = ops.open(directory.c_str(), O_RDWR | O_TMPFILE | O_EXCL | O_CLOEXEC, owner_only);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) {
        return fd;
    }
    for (int attempt = 0; attempt < NAMED_ATTEMPTS; ++attempt) {
        std::string name = directory + "/.braxle-spill-" + std::to_string(::getpid()) + "-" +
                           std::to_string(attempt);
        fd = ops.open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, owner_only);
        if (fd >= 0) {
            if (ops.unlinkat(AT_FDCWD, name.c_str(), 0) == 0) {
                return fd;
            }
            ops.close(fd);  // a file that keeps its name would be left behind
            return -1;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    return -1;
}

// The spill file's descriptor, made when first needed; -1 when it cannot be had.
int spill_descriptor(spill_file* file) {
    std::lock_guard<std::mutex> lock(file->opening);
    if (file->fd < 0 && !file->unusable) {
        file->fd = open_unnamed(*file->ops, spill_directory());
        file->unusable = file->fd < 0;
    }
    return file->fd;
}

// Writes all of `bytes` at `offset` of `fd`; gives false when the file would not take them.
bool write_at(const file_ops& ops, int fd, std::string_view bytes, std::uint64_t offset) {
    while (!bytes.empty()) {
        ssize_t written = ops.pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
        offset += static_cast<std::uint64_t>(written);
    }
    return true;
}

// Appends `bytes` to the spilled part of `text`; gives false (and spills nothing) when the
// spill file cannot be had or written.
bool spill(spool* text, std::string_view bytes) {
    spill_file* file = text->file;
    if (bytes.empty()) {
        return true;
    }
    if (file->unusable) {
        return false;
    }
    int fd = spill_descriptor(file);
    if (fd < 0) {
        return false;
    }
    std::uint64_t offset = file->end.fetch_add(bytes.size());
    if (!write_at(*file->ops, fd, bytes, offset)) {
        file->unusable = true;
        return false;
    }
    if (!text->spilled.empty() &&
        text->spilled.back().offset + text->spilled.back().size == offset) {
        text->spilled.back().size += bytes.size();
    } else {
        text->spilled.push_back({offset, bytes.size()});
    }
    return true;
}

// Reads `count` bytes at `offset` of the spill file into `bytes`; gives 0 or an errno value.
int read_at(const spill_file& file, std::uint64_t offset, char* bytes, std::size_t count) {
    while (count > 0) {
        ssize_t got = file.ops->pread(file.fd, bytes, count, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return errno;
        }
        if (got == 0) {
            return EIO;  // the file is shorter than what was written to it
        }
        bytes += got;
        count -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return 0;
}

}  // namespace

void spool_put_beyond(spool* text, std::string_view bytes) {
    if (text->file == nullptr || text->file->unusable ||
        text->held.size() + bytes.size() < SPOOL_HELD_BYTES) {
        text->held.append(bytes);
        return;
    }
    if (!spill(text, text->held)) {
        text->held.append(bytes);
        return;
    }
    text->held.clear();
    // A piece as large as the bound goes straight to the file, without a copy in memory.
    if (bytes.size() < SPOOL_HELD_BYTES || !spill(text, bytes)) {
        text->held.append(bytes);
    }
}

void spool_move(spool* into, spool* from) {
    if (from->spilled.empty()) {
        spool_put(into, from->held);
    } else if (spill(into, into->held)) {
        into->held.clear();
        for (const spool_range& range : from->spilled) {
            if (!into->spilled.empty() &&
                into->spilled.back().offset + into->spilled.back().size == range.offset) {
                into->spilled.back().size += range.size;
            } else {
                into->spilled.push_back(range);
            }
        }
        into->held.swap(from->held);
    } else {
        // The bytes before `from` stay in memory, so `from`'s spilled bytes must come back.
        spool_copy(*from, [into](const char* bytes, std::size_t count) {
            into->held.append(bytes, count);
            return true;
        });
    }
    spool_clear(from);
}

bool spool_empty(const spool& text) {
    return text.spilled.empty() && text.held.empty();
}

void spool_clear(spool* text) {
    text->spilled.clear();
    std::string().swap(text->held);
}

void spool_settle(spool* text, std::uint64_t budget) {
    if (text->held.empty() || text->file == nullptr) {
        return;
    }
    const std::uint64_t size = text->held.size();
    if (text->file->held.fetch_add(size) + size > budget) {
        text->file->held.fetch_sub(size);
        if (spill(text, text->held)) {
            text->held.clear();
        }
    }
    text->held.shrink_to_fit();
}

int spool_copy(const spool& text, const std::function<bool(const char*, std::size_t)>& write) {
    if (!text.spilled.empty()) {
        std::uint64_t largest = 0;
        for (const spool_range& range : text.spilled) {
            largest = std::max(largest, range.size);
        }
        std::vector<char> block(
            static_cast<std::size_t>(std::min<std::uint64_t>(largest, SPOOL_HELD_BYTES)));
        for (const spool_range& range : text.spilled) {
            for (std::uint64_t done = 0; done < range.size;) {
                std::size_t part = static_cast<std::size_t>(
                    std::min<std::uint64_t>(range.size - done, block.size()));
                if (int error = read_at(*text.file, range.offset + done, block.data(), part)) {
                    return error;
                }
                if (!write(block.data(), part)) {
                    return 0;
                }
                done += part;
            }
        }
    }
    if (!text.held.empty()) {
        write(text.held.data(), text.held.size());
    }
    return 0;
}

void spill_close(spill_file* file) {
    std::lock_guard<std::mutex> lock(file->opening);
    if (file->fd >= 0) {
        file->ops->close(file->fd);
    }
    file->fd = -1;
    file->unusable = false;
    file->end = 0;
    file->held = 0;
}
