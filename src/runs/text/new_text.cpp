/*
 * Splits a text held in memory at its newlines and passes the lines in order through one set of
 * rules, whose state carries from line to line. indent_text collects the output in a string and,
 * when fates are wanted, uses the recorded output ends to match old lines with new ones.
 */
#include "runs/text/new_text.h"

#include <cstring>
#include <memory>

namespace {

bool append_to_string(void* context, const char* bytes, std::size_t count) {
    static_cast<std::string*>(context)->append(bytes, count);
    return true;
}

}  // namespace

void indent_lines(std::string_view text, const house_style& house, text_sink* out,
                  std::vector<std::size_t>* ends, const std::vector<line_range>* ranges,
                  scan_mode scan) {
    line_rules rules;
    rules_open(&rules, house, ranges, scan);
    const bool copied = rules_need_copy(rules);
    std::vector<char> line;
    std::size_t start = 0;
    while (start < text.size() && !out->failed) {
        std::size_t newline = text.find('\n', start);
        std::size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
        std::size_t length = end - start;
        if (copied) {
            // The buffer grows but does not shrink, so bytes of a longer earlier line may remain
            // after the terminator.
            if (line.size() < length + 2) {
                line.resize(length + 2);
            }
            std::memcpy(line.data(), text.data() + start, length);
            line[length] = '\0';
        }
        rules_apply(&rules, text.substr(start, length), copied ? line.data() : nullptr, out);
        if (ends != nullptr) {
            // Counting both the bytes passed on and those still held makes the offset independent
            // of when the sink empties: 4096 and 30 give 4126.
            ends->push_back(static_cast<std::size_t>(out->handed) + out->used);
        }
        start = end;
    }
}

void indent_text(std::string_view text, const house_style& house, std::string* new_text,
                 std::vector<line_fate>* fates, const std::vector<line_range>* ranges,
                 scan_mode scan) {
    new_text->clear();
    new_text->reserve(text.size() + text.size() / 2);
    auto sink = new_sink();
    sink_open(sink.get(), append_to_string, new_text);
    std::vector<std::size_t> ends;
    indent_lines(text, house, sink.get(), fates != nullptr ? &ends : nullptr, ranges, scan);
    // The tail must reach `new_text` before views into it are made, since an append could also
    // move its storage.
    sink_flush(sink.get());
    if (fates != nullptr) {
        std::size_t from = 0;
        std::size_t start = 0;
        for (std::size_t end_of_output : ends) {
            std::size_t newline = text.find('\n', start);
            std::size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
            // Ends of 4, 4 and 9 give the second line an empty view, marked dropped, and the third
            // bytes 4 to 8.
            fates->push_back({text.substr(start, end - start),
                              std::string_view(*new_text).substr(from, end_of_output - from),
                              end_of_output == from});
            from = end_of_output;
            start = end;
        }
    }
}
