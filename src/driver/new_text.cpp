/*
 * Re-indents a text held in memory, and finds the line of its first zero byte. indent_text copies
 * each line into a scratch buffer for indent_line, whose output passes through a sink that appends
 * to new_text. When fates are asked for, a second pass pairs each source line with its stretch of
 * the output.
 */
#include "driver/new_text.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "indenter/indenter.h"

namespace {

bool append_to_string(void* context, const char* bytes, std::size_t count) {
    static_cast<std::string*>(context)->append(bytes, count);
    return true;
}

}  // namespace

void indent_text(std::string_view text, bool bare_blank_lines, std::string* new_text,
                 std::vector<line_fate>* fates) {
    new_text->clear();
    new_text->reserve(text.size() + text.size() / 4);
    auto sink = std::make_unique<text_sink>();
    sink_open(sink.get(), append_to_string, new_text);
    indenter_state state;
    state.bare_blank_lines = bare_blank_lines;
    std::vector<char> line;
    std::vector<std::size_t> ends;  // where each line's output ends in the new text
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t newline = text.find('\n', start);
        std::size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
        std::size_t length = end - start;
        if (line.size() < length + 2) {
            line.resize(length + 2);
        }
        std::memcpy(line.data(), text.data() + start, length);
        line[length] = '\0';
        indent_line(&state, line.data(), sink.get());
        if (fates != nullptr) {
            // Bytes still waiting in the sink count too, as they are not yet in new_text.
            ends.push_back(new_text->size() + sink->used);
            fates->push_back({text.substr(start, length), {}, false});
        }
        start = end;
    }
    sink_flush(sink.get());
    if (fates != nullptr) {
        // Views into new_text are taken only after the flush, since a growing string may move its
        // bytes. Ends of 5, 5 and 9 mean the second line was dropped and the third owns bytes 5 to
        // 8.
        std::size_t from = 0;
        for (std::size_t index = 0; index < fates->size(); ++index) {
            line_fate& fate = (*fates)[index];
            fate.dropped = ends[index] == from;
            fate.new_line = std::string_view(*new_text).substr(from, ends[index] - from);
            from = ends[index];
        }
    }
}

unsigned long line_with_nul(std::string_view text) {
    std::size_t zero = text.find('\0');
    if (zero == std::string_view::npos) {
        return 0;
    }
    // A zero byte after two newlines gives 3, so 0 is free to mean none.
    return static_cast<unsigned long>(std::count(text.begin(), text.begin() + zero, '\n')) + 1;
}
