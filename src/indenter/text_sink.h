// A buffered byte sink: the output stream that indented lines and the trace go to.
#ifndef BRAXLE_INDENTER_TEXT_SINK_H_
#define BRAXLE_INDENTER_TEXT_SINK_H_

#include <cstddef>
#include <cstdint>
#include <memory>

/// Bytes collected before they are handed on in one write.
constexpr std::size_t SINK_BUFFER_SIZE = 64 * 1024;

/// Hands `count` bytes on to their destination; returns false when they could not all be written.
using sink_write_fn = bool (*)(void* context, const char* bytes, std::size_t count);

/// An output stream with a fixed buffer. Once a write has failed, `failed` stays set and later
/// bytes are dropped, so a caller only needs to look at the flag at the end.
struct text_sink {
    sink_write_fn write;
    void* context;
    bool failed;
    std::uint64_t handed;  ///< bytes handed on so far
    std::size_t used;
    char buffer[SINK_BUFFER_SIZE];
};

/// Makes `sink` an empty stream that hands its bytes to `write` with `context`.
void sink_open(text_sink* sink, sink_write_fn write, void* context);

/// A sink on the heap for sink_open to start, its buffer not cleared first (only the bytes put
/// in are ever read): clearing 64 KB costs more than a small file's whole work.
inline std::unique_ptr<text_sink> new_sink() {
    return std::unique_ptr<text_sink>(new text_sink);
}

/// Appends `count` bytes to the stream.
void sink_put(text_sink* sink, const char* bytes, std::size_t count);

/// Appends `count` spaces; nothing when `count` is 0 or negative.
void sink_put_spaces(text_sink* sink, std::int64_t count);

/// Appends `count` copies of `byte`; nothing when `count` is 0 or negative.
void sink_put_repeated(text_sink* sink, char byte, std::int64_t count);

/// Hands every buffered byte on; returns false when this or any earlier write failed.
bool sink_flush(text_sink* sink);

#endif  // BRAXLE_INDENTER_TEXT_SINK_H_
