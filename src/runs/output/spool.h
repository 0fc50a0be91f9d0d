// Text held for standard output until it may be printed (a file's diff until its batch is
// reported, the filter's output until its input is known to be good): in memory up to a
// bound, beyond it in an unnamed temporary file, so that the memory a run needs does not grow
// with the text. Where no temporary file can be made or written (no room in $TMPDIR), the text
// stays in memory instead: the run goes on as it would with memory enough.
#ifndef BRAXLE_RUNS_OUTPUT_SPOOL_H_
#define BRAXLE_RUNS_OUTPUT_SPOOL_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "replace/file_ops.h"

/// A spool holds at most this many bytes in memory (besides one piece put at once); more go to
/// its spill file.
constexpr std::size_t SPOOL_HELD_BYTES = 256 * 1024;

/// The unnamed temporary file that the spools of a run (or of one batch of it) spill into,
/// made when a spool first needs it, in $TMPDIR or /tmp. Spools on several threads spill into
/// it at once, each write at an offset of its own.
struct spill_file {
    const file_ops* ops = nullptr;
    std::mutex opening;
    int fd = -1;
    std::atomic<bool> unusable{false};   ///< it could not be made or written: hold in memory
    std::atomic<std::uint64_t> end{0};   ///< the next free offset
    std::atomic<std::uint64_t> held{0};  ///< bytes settled spools keep in memory
};

/// Bytes of a spool that are in its spill file.
struct spool_range {
    std::uint64_t offset;
    std::uint64_t size;
};

/// A text being held: the bytes in `spilled`, in order, then those in `held`. Spools whose
/// bytes are moved from one to another share their spill file.
struct spool {
    spill_file* file = nullptr;  ///< nullptr: everything is held in memory
    std::vector<spool_range> spilled;
    std::string held;
};

/// Appends `bytes` to `text`, when they do not fit in memory (spool_put).
void spool_put_beyond(spool* text, std::string_view bytes);

/// Appends `bytes` to `text`. Inline where they fit in memory, as nearly every line of a diff
/// does: the call is made for each piece of each line.
inline void spool_put(spool* text, std::string_view bytes) {
    if (text->held.size() + bytes.size() < SPOOL_HELD_BYTES) {
        text->held.append(bytes);
    } else {
        spool_put_beyond(text, bytes);
    }
}

/// Appends all of `from` to `into`, leaving `from` empty.
void spool_move(spool* into, spool* from);

/// Whether `text` holds no byte.
bool spool_empty(const spool& text);

/// Empties `text`.
void spool_clear(spool* text);

/// For a spool that is complete and waits to be printed: its bytes stay in memory as long as
/// all settled spools of its file hold at most `budget` bytes there together; else they spill.
void spool_settle(spool* text, std::uint64_t budget);

/// Hands every byte of `text`, in order and in pieces, to `write`, until it gives false. Gives
/// 0, or the errno of a failed read of the spill file.
int spool_copy(const spool& text, const std::function<bool(const char*, std::size_t)>& write);

/// Closes the spill file, which frees its space; it is made anew when next needed.
void spill_close(spill_file* file);

#endif  // BRAXLE_RUNS_OUTPUT_SPOOL_H_
