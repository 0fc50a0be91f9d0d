/*
 * Drives a text_sink with a recording callback in place of a real destination, and compares the
 * bytes that arrive with a string built alongside. Each test opens the sink on a fresh capture,
 * puts text, then flushes before the final comparison, since buffered bytes arrive only then. The
 * capture can also refuse writes from a chosen call on.
 */
#include "indenter/text_sink.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct capture {
    std::string bytes;
    int writes = 0;
    int fail_from_write = -1;  // the first write that fails, or -1
};

bool capture_write(void* context, const char* bytes, std::size_t count) {
    capture* target = static_cast<capture*>(context);
    if (target->fail_from_write >= 0 && target->writes >= target->fail_from_write) {
        // Refused calls count too, so the total would reveal a retry after a failure.
        ++target->writes;
        return false;
    }
    ++target->writes;
    target->bytes.append(bytes, count);
    return true;
}

TEST(TextSink, KeepsOrderAcrossBufferBoundaries) {
    static text_sink sink;
    capture target;
    sink_open(&sink, capture_write, &target);
    std::string expected;
    for (int i = 0; i < 5000; ++i) {
        std::string line = "line " + std::to_string(i) + "\n";
        sink_put_spaces(&sink, i % 37);
        sink_put(&sink, line.data(), line.size());
        expected += std::string(i % 37, ' ') + line;
    }
    // A negative count must add nothing, so expected stays as it is.
    sink_put_spaces(&sink, -5);
    sink_put_spaces(&sink, static_cast<std::int64_t>(SINK_BUFFER_SIZE) * 2 + 3);
    expected += std::string(SINK_BUFFER_SIZE * 2 + 3, ' ');
    EXPECT_TRUE(sink_flush(&sink));
    EXPECT_EQ(target.bytes, expected);
    EXPECT_GT(target.writes, 2);
}

TEST(TextSink, FailureIsStickyAndStopsWriting) {
    static text_sink sink;
    capture target;
    target.fail_from_write = 1;
    sink_open(&sink, capture_write, &target);
    std::string chunk(SINK_BUFFER_SIZE, 'a');
    sink_put(&sink, chunk.data(), chunk.size());
    sink_put(&sink, chunk.data(), chunk.size());  // the first buffer is written here
    EXPECT_FALSE(sink.failed);
    sink_put(&sink, "b", 1);  // the second write fails
    EXPECT_TRUE(sink.failed);
    sink_put(&sink, "c", 1);
    EXPECT_FALSE(sink_flush(&sink));
    EXPECT_EQ(target.bytes, chunk);
    // One write succeeded and one was refused; neither the later put nor the flush called the
    // destination again.
    EXPECT_EQ(target.writes, 2);
}

// Whatever is left in the buffer at the end reaches the destination, down to a single byte.
TEST(TextSink, FlushHandsOnEveryLastByte) {
    for (std::size_t size : {std::size_t{1}, SINK_BUFFER_SIZE - 1, SINK_BUFFER_SIZE,
                             SINK_BUFFER_SIZE + 1, 3 * SINK_BUFFER_SIZE + 1}) {
        SCOPED_TRACE(size);
        // Being static, one sink serves all five sizes, so sink_open must clear what the previous
        // size left.
        static text_sink sink;
        capture target;
        sink_open(&sink, capture_write, &target);
        std::string text(size - 1, 'x');
        text += '\n';
        for (char c : text) {
            sink_put(&sink, &c, 1);
        }
        EXPECT_TRUE(sink_flush(&sink));
        EXPECT_EQ(target.bytes, text);
    }
}

}  // namespace
