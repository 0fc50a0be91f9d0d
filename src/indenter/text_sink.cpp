/*
 * Gathers bytes in a fixed buffer and passes them to a callback once the buffer is full and more
 * arrive, or on a flush. sink_open must come first, and a last sink_flush is needed to deliver
 * what is still buffered.
 */
#include "indenter/text_sink.h"

#include <cstring>

void sink_open(text_sink* sink, sink_write_fn write, void* context) {
    sink->write = write;
    sink->context = context;
    sink->failed = false;
    sink->handed = 0;
    sink->used = 0;
}

bool sink_flush(text_sink* sink) {
    if (sink->used > 0 && !sink->failed) {
        if (!sink->write(sink->context, sink->buffer, sink->used)) {
            sink->failed = true;
        }
        sink->handed += sink->used;
    }
    // Emptied even after a failure: a put loop that met a full buffer would otherwise copy 0 bytes
    // a turn and never end.
    sink->used = 0;
    return !sink->failed;
}

void sink_put(text_sink* sink, const char* bytes, std::size_t count) {
    if (sink->failed) {
        return;  // nothing more can reach the destination
    }
    while (count > 0) {
        if (sink->used == SINK_BUFFER_SIZE) {
            sink_flush(sink);
        }
        std::size_t room = SINK_BUFFER_SIZE - sink->used;
        // With 65530 bytes used, 10 new ones go in as 6, then 4 after a flush.
        std::size_t part = count < room ? count : room;
        std::memcpy(sink->buffer + sink->used, bytes, part);
        sink->used += part;
        bytes += part;
        count -= part;
    }
}

void sink_put_spaces(text_sink* sink, std::int64_t count) {
    sink_put_repeated(sink, ' ', count);
}

void sink_put_repeated(text_sink* sink, char byte, std::int64_t count) {
    if (sink->failed) {
        return;
    }
    while (count > 0) {
        if (sink->used == SINK_BUFFER_SIZE) {
            sink_flush(sink);
        }
        std::size_t room = SINK_BUFFER_SIZE - sink->used;
        // The count is above 0 here, so the unsigned cast keeps its value.
        std::size_t part =
            static_cast<std::uint64_t>(count) < room ? static_cast<std::size_t>(count) : room;
        std::memset(sink->buffer + sink->used, byte, part);
        sink->used += part;
        count -= static_cast<std::int64_t>(part);
    }
}
