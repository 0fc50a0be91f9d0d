/*
 * Pairs each line of a source with its re-indented text, and builds the comparing and diffing
 * loops on that. stream_open comes first, as it sets up the reader and the rules that later calls
 * share and advance. stream_next captures a line's output in the stream, while stream_next_into
 * sends it to the caller's sink. Reading ends with a read_result, which reading_failure turns into
 * a failure to report.
 */
#include "runs/text/line_stream.h"

#include <algorithm>

namespace {

// The least asked for in one read: a file that grows after its size was seen still comes in
// reads of a useful size.
constexpr std::size_t LEAST_READ_SIZE = 4096;

bool append_to_long_line(void* context, const char* bytes, std::size_t count) {
    static_cast<std::string*>(context)->append(bytes, count);
    return true;
}

}  // namespace

void stream_open(line_stream* stream, const file_ops* ops, int fd, std::size_t read_size,
                 const house_style& house, const std::vector<line_range>* ranges) {
    reader_open(&stream->reader, ops, fd, read_size);
    // Set after reader_open, which puts the flag back to false.
    stream->reader.refuse_conflicts = true;
    rules_open(&stream->rules, house, ranges);
}

std::size_t read_size_for(std::uint64_t size) {
    // The extra byte keeps a single line without a newline from filling the buffer, which
    // read_more would then double just to meet the end. An empty file gives 4096, one of 10000
    // bytes 10001.
    return static_cast<std::size_t>(
        std::clamp<std::uint64_t>(size + 1, LEAST_READ_SIZE, STREAM_READ_SIZE));
}

namespace {

// Reads the next line, copied for the rules only when they need a copy.
read_result next_line(line_stream* stream, char** copy) {
    const bool copied = rules_need_copy(stream->rules);
    // This may resize `line`, so the pointer to its data is taken only afterwards.
    read_result result = read_line(&stream->reader, copied ? &stream->line : nullptr);
    *copy = copied ? stream->line.data() : nullptr;
    return result;
}

}  // namespace

read_result stream_next(line_stream* stream, line_fate* fate) {
    char* copy = nullptr;
    read_result result = next_line(stream, &copy);
    if (result != read_result::line) {
        return result;
    }
    // The capture starts empty for every line, so that its buffer holds just this line's text.
    text_sink* capture = stream->capture.get();
    sink_open(capture, append_to_long_line, &stream->long_line);
    stream->long_line.clear();
    rules_apply(&stream->rules, last_line(stream->reader), copy, capture);
    std::string_view new_line(capture->buffer, capture->used);
    // Earlier bytes have already gone to `long_line`: with 5000 handed on and 20 still held, the
    // append completes the 5020.
    if (capture->handed > 0) {
        stream->long_line.append(capture->buffer, capture->used);
        new_line = stream->long_line;
    }
    fate->old_line = last_line(stream->reader);
    fate->new_line = new_line;
    fate->dropped = new_line.empty();
    return read_result::line;
}

read_result stream_next_into(line_stream* stream, text_sink* out) {
    char* copy = nullptr;
    read_result result = next_line(stream, &copy);
    if (result == read_result::line) {
        rules_apply(&stream->rules, last_line(stream->reader), copy, out);
    }
    return result;
}

read_result stream_to_change(line_stream* stream, line_fate* fate, std::uint64_t* agreed) {
    *agreed = 0;
    read_result result;
    while ((result = stream_next(stream, fate)) == read_result::line && !line_changed(*fate)) {
        *agreed += fate->old_line.size();
    }
    return result;
}

read_result stream_check(line_stream* stream, bool* changed) {
    line_fate fate;
    std::uint64_t agreed = 0;
    read_result result = stream_to_change(stream, &fate, &agreed);
    *changed = result == read_result::line;
    // The changed line is already consumed whole, so read_to_nul starts at a line's start, as it
    // needs to. `changed` stays true even if the rest is refused.
    return *changed ? read_to_nul(&stream->reader) : result;
}

read_result stream_diff(line_stream* stream, diff_stream* diff) {
    line_fate fate;
    read_result result;
    while ((result = stream_next(stream, &fate)) == read_result::line) {
        diff_take(diff, fate);
    }
    // Runs however reading ended: after a refusal or a failed read the diff covers just the lines
    // before it, and the result tells.
    diff_finish(diff);
    return result;
}

run_failure reading_failure(read_result result, const line_reader& reader) {
    switch (result) {
        // The reader counts a refused line before returning, so after two good lines this is 3.
        case read_result::has_nul:
            return refused_at(run_step::nul_byte, reader.line_number);
        case read_result::conflict:
            return refused_at(run_step::conflict_marker, reader.line_number);
        case read_result::failed:
            return failed(run_step::read_source, reader.error);
        case read_result::line:
        case read_result::end:
            break;
    }
    return {};
}
