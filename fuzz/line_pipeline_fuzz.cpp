// Coverage-guided fuzz target: arbitrary bytes through the whole line pipeline (the reader and
// indent_line, the run state carried from line to line), checked by check_pipeline. The first
// byte picks how many bytes each read of the source gives, so that lines also arrive split
// across reads; the rest is the source. The source is checked as it is, then with every line
// moved right by an odd number of characters (1 to 63, from the first byte's other bits), so
// that what the fuzzer puts on short lines also stands across the edges of the indenter's
// 64-character blocks; and each line is masked at every shift from 0 to 63 by every kind of
// block lexer and by the plain passes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pipeline_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    static constexpr std::size_t read_sizes[] = {1, 2, 7, 64, 1023, 1024, 4096, 64 * 1024};
    std::size_t read_size = read_sizes[data[0] % (sizeof read_sizes / sizeof *read_sizes)];
    std::string_view source(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string failure = check_pipeline(source, read_size);
    if (failure.empty()) {
        std::string shift(static_cast<std::size_t>(data[0] >> 3) * 2 + 1, 'x');
        std::string shifted = shift;
        for (char c : source) {
            shifted += c;
            if (c == '\n') {
                shifted += shift;
            }
        }
        failure = check_pipeline(shifted, read_size);
    }
    if (failure.empty()) {
        failure = check_block_lexers_at_every_shift(source);
    }
    if (!failure.empty()) {
        std::fprintf(stderr, "pipeline check failed: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
