// Coverage-guided fuzz target of the aligned style: arbitrary bytes re-indented whole, as the
// formatter run does. Only whitespace may change, and only at the start and end of lines (and
// blank lines); a second run changes nothing; passing over the tokens that move nothing gives
// what taking every token one at a time gives.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "runs/text/new_text.h"

namespace {

// The lines of `text` with the spaces, tabs and carriage returns at their two ends dropped,
// each ended by a newline, blank lines left out.
std::string line_texts(std::string_view text) {
    std::string result;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t newline = text.find('\n', start);
        std::size_t end = newline == std::string_view::npos ? text.size() : newline;
        std::string_view line = text.substr(start, end - start);
        std::size_t first = line.find_first_not_of(" \t\r");
        if (first != std::string_view::npos) {
            result.append(line.substr(first, line.find_last_not_of(" \t\r") + 1 - first));
            result += '\n';
        }
        start = end + 1;
    }
    return result;
}

void fail(const char* what) {
    std::fprintf(stderr, "aligned style check failed: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view source(reinterpret_cast<const char*>(data), size);
    // A house style chosen by the input's length and first byte: 1 to 8 columns a level, or
    // tabs of 1 to 16; tabs filling the indentation or not, braces of bodies one level in or
    // not, mixed indentation kept or not.
    house_style layout{indent_style::aligned};
    layout.indent_width = static_cast<std::int32_t>(1 + size % 8);
    layout.indent_tabs = (size / 8) % 3 == 0;
    layout.tab_width = static_cast<std::int32_t>(1 + (size / 24) % 16);
    const unsigned first = size > 0 ? data[0] : 0;
    layout.use_tabs = (first & 1) != 0;
    layout.indent_braces = (first & 2) != 0;
    layout.keep_mixed_indent = (first & 4) != 0;
    std::string once;
    indent_text(source, layout, &once);
    if (line_texts(once) != line_texts(source)) {
        fail("more than whitespace at the ends of lines changed");
    }
    std::string twice;
    indent_text(once, layout, &twice);
    if (twice != once) {
        fail("a second run changed the text");
    }
    std::string taken_one_by_one;
    indent_text(source, layout, &taken_one_by_one, nullptr, nullptr, scan_mode::exact);
    if (taken_one_by_one != once) {
        fail("passing over tokens gave another text than taking each one");
    }
    return 0;
}
