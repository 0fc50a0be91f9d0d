// Micro-benchmarks of indent_line: lines as they come in ordinary C sources, and the longest
// lines the tool takes made of the characters that give the masking passes the most work. Also
// the lexer alone (cleaning and masking, typical lines and real C), by the block lexer of each
// kind and by the plain passes as the indenter ran them before it.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "indenter/plain/indenter.h"
#include "indenter/plain/lexer.h"
#include "indenter/plain/masking.h"

namespace {

bool discard(void*, const char*, std::size_t) {
    return true;
}

// The typical lines open as many blocks as they close, so the level stays where it is.
// Output and trace both go to sinks that throw their bytes away once a buffer is full, so that
// only the indenter's own work is timed.
text_sink output;
text_sink trace;

// The length of the worst-case lines, in characters before the newline: long lines of a C
// source, which the figures of earlier versions were measured on.
constexpr std::size_t LONGEST_LINE = 1022;

// Feeds `lines` to indent_line round and round; each call gets a fresh copy, since indent_line
// changes its line in place. With `reset`, the run state starts anew before every line, so
// that a line of opening braces does not drive the level up without end.
void run_lines(benchmark::State& state, const std::vector<std::string>& lines, bool reset) {
    sink_open(&output, discard, nullptr);
    sink_open(&trace, discard, nullptr);
    indenter_state run;
    run.trace_sink = &trace;
    std::size_t longest = LONGEST_LINE;
    for (const std::string& text : lines) {
        longest = std::max(longest, text.size());
    }
    std::vector<char> line(longest + 2);
    std::size_t bytes = 0;
    std::size_t next = 0;
    for (auto _ : state) {
        const std::string& text = lines[next];
        next = next + 1 == lines.size() ? 0 : next + 1;
        std::memcpy(line.data(), text.c_str(), text.size() + 1);
        if (reset) {
            run = indenter_state();
            run.trace_sink = &trace;
        }
        indent_line(&run, line.data(), &output);
        benchmark::DoNotOptimize(line.data());
        bytes += text.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

const std::vector<std::string>& typical_source_lines() {
    static const std::vector<std::string> lines = {
        "static int count_braces(const char *text, char wanted)\n",
        "{\n",
        "\tint n = 0;   \n",
        "\tfor (; *text; text++) {\n",
        "\t\tif (*text == wanted && c != '{') {\n",
        "\t\t\tn++;   /* one more { */\n",
        "\t\t} else {\n",
        "\t\t\tprintf(\"skipped \\\"%c\\\" at %d {\\n\", *text, n);\n",
        "\t\t}\n",
        "\n",
        "\n",
        "    switch (n) {\n",
        "    case 1:   // the common case\n",
        "        return 1;\n",
        "    default:\n",
        "  /* a comment that goes on\n",
        "     over two lines } */ break;\n",
        "    }\n",
        "#define LIMIT 42\n",
        "\t}\n",
        "\treturn n;\n",
        "}\n",
    };
    return lines;
}

void typical_lines(benchmark::State& state) {
    run_lines(state, typical_source_lines(), false);
}
BENCHMARK(typical_lines);

// The lines of the headers under /usr/include, in path order, up to REAL_C_BYTES in all: real C
// as people write it, with its long comment blocks, macros and declarations. Headers holding a
// NUL byte (which the tool refuses) are left out; a last line without a newline gets one.
constexpr std::size_t REAL_C_BYTES = 8 * 1024 * 1024;

std::vector<std::string> read_header_lines() {
    std::vector<std::filesystem::path> paths;
    std::error_code error;
    auto options = std::filesystem::directory_options::skip_permission_denied;
    for (auto it = std::filesystem::recursive_directory_iterator("/usr/include", options, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (!error && it->is_regular_file() && it->path().extension() == ".h") {
            paths.push_back(it->path());
        }
    }
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> lines;
    std::size_t total = 0;
    for (const auto& path : paths) {
        std::ifstream in(path, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.find('\0') != std::string::npos) {
            continue;
        }
        std::size_t start = 0;
        while (start < text.size() && total < REAL_C_BYTES) {
            std::size_t newline = text.find('\n', start);
            std::size_t end = newline == std::string::npos ? text.size() : newline + 1;
            std::string line = text.substr(start, end - start);
            if (line.back() != '\n') {
                line += '\n';
            }
            total += line.size();
            lines.push_back(std::move(line));
            start = end;
        }
        if (total >= REAL_C_BYTES) {
            break;
        }
    }
    return lines;
}

const std::vector<std::string>& header_lines() {
    static const std::vector<std::string> lines = read_header_lines();
    return lines;
}

void real_c_headers(benchmark::State& state) {
    const std::vector<std::string>& lines = header_lines();
    if (lines.empty()) {
        state.SkipWithError("no headers under /usr/include");
        return;
    }
    run_lines(state, lines, false);
}
BENCHMARK(real_c_headers);

// The lexer alone: cleaning and masking the lines as indent_line takes them (a carriage return
// before the newline set aside), each followed by its terminator and a spare byte, one after the
// other, in chunks of about CHUNK_BYTES.
struct line_text {
    std::string bytes;
    std::vector<std::size_t> starts;  // where each line begins in `bytes`, and where they end
    std::vector<std::size_t> chunks;  // the first line of each chunk, and the number of lines
};

constexpr std::size_t CHUNK_BYTES = 64 * 1024;

line_text lines_as_taken(const std::vector<std::string>& lines) {
    line_text text;
    for (const std::string& raw : lines) {
        std::string line = raw;
        if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) {
            line.erase(line.size() - 2, 1);
        }
        if (text.starts.empty() ||
            text.bytes.size() - text.starts[text.chunks.back()] >= CHUNK_BYTES) {
            text.chunks.push_back(text.starts.size());
        }
        text.starts.push_back(text.bytes.size());
        text.bytes += line;
        text.bytes.append(2, '\0');
    }
    text.chunks.push_back(text.starts.size());
    text.starts.push_back(text.bytes.size());
    return text;
}

// What the indenter did before the block lexer, from the census of the line to the braces of its
// analysed text: the census of the characters the steps look for (16 characters a compare where
// the processor has SSE2), the tabs turned into spaces, the end trimmed, then only the passes
// that can change the line, in their order, and the braces counted.
constexpr unsigned HAS_TAB = 1;
constexpr unsigned HAS_APOSTROPHE = 2;
constexpr unsigned HAS_DOUBLE_QUOTE = 4;
constexpr unsigned HAS_SLASH = 8;
constexpr unsigned HAS_BRACE = 16;

#if defined(__SSE2__)
bool block_holds(__m128i characters, char wanted) {
    return _mm_movemask_epi8(_mm_cmpeq_epi8(characters, _mm_set1_epi8(wanted))) != 0;
}

unsigned census_of_block(const char* block) {
    __m128i characters = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
    return (block_holds(characters, '\t') ? HAS_TAB : 0u) |
           (block_holds(characters, '\'') ? HAS_APOSTROPHE : 0u) |
           (block_holds(characters, '"') ? HAS_DOUBLE_QUOTE : 0u) |
           (block_holds(characters, '/') ? HAS_SLASH : 0u) |
           (block_holds(characters, '{') || block_holds(characters, '}') ? HAS_BRACE : 0u);
}
#endif

unsigned take_census(const char* line, std::size_t length) {
    unsigned census = 0;
#if defined(__SSE2__)
    if (length >= 16) {
        for (std::size_t column = 0; column + 16 < length; column += 16) {
            census |= census_of_block(line + column);
        }
        return census | census_of_block(line + length - 16);
    }
#endif
    for (std::size_t column = 0; column < length; ++column) {
        switch (line[column]) {
            case '\t':
                census |= HAS_TAB;
                break;
            case '\'':
                census |= HAS_APOSTROPHE;
                break;
            case '"':
                census |= HAS_DOUBLE_QUOTE;
                break;
            case '/':
                census |= HAS_SLASH;
                break;
            case '{':
            case '}':
                census |= HAS_BRACE;
                break;
            default:
                break;
        }
    }
    return census;
}

masked_line clean_and_mask_plain(indenter_state* state, char* line, std::size_t length) {
    unsigned census = take_census(line, length);
    if ((census & HAS_TAB) != 0) {
        for (std::size_t column = 0; column < length; ++column) {
            line[column] = line[column] == '\t' ? ' ' : line[column];
        }
    }
    std::size_t end = length;
    if (end > 0 && line[end - 1] == '\n') {
        --end;
    }
    while (end > 0 && line[end - 1] == ' ') {
        --end;
    }
    line[end] = '\n';
    line[end + 1] = '\0';
    length = end + 1;
    if ((census & HAS_APOSTROPHE) != 0) {
        mask_brace_literals(state, line);
    }
    bool may_be_cut = false;
    if ((census & HAS_DOUBLE_QUOTE) != 0 || state->in_string) {
        mask_string_literals(state, line);
        may_be_cut = true;
    }
    if ((census & HAS_SLASH) != 0 || state->in_comment) {
        mask_block_comments(state, line);
        may_be_cut = true;
    }
    if ((census & HAS_SLASH) != 0) {
        cut_line_comment(state, line);
    }
    masked_line result{may_be_cut ? std::strlen(line) : length, 0, 0};
    if ((census & HAS_BRACE) != 0) {
        for (std::size_t column = 0; column < result.analysed_length; ++column) {
            result.opening += line[column] == '{';
            result.closing += line[column] == '}';
        }
    }
    return result;
}

// How the lines are cleaned and masked in one case of the benchmark.
enum class masking { copy_only, plain, portable, sse2, avx2 };

// Cleans and masks the lines round and round, a chunk at a time: the chunk is copied into a
// buffer of its own (both ways change lines in place), then its lines are taken in order with
// the open literal and comment carried from line to line. `copy_only` times the copies alone.
void mask_lines(benchmark::State& state, const line_text& text, masking how) {
    static const lexer_isa isas[] = {lexer_isa::portable, lexer_isa::portable, lexer_isa::portable,
                                     lexer_isa::sse2, lexer_isa::avx2};
    lexer_isa isa = isas[static_cast<int>(how)];
    if (how >= masking::portable && !lexer_isa_available(isa)) {
        state.SkipWithError("this processor lacks that kind of block lexer");
        return;
    }
    std::vector<char> buffer(text.bytes.size());
    std::vector<char> analysed(LEXER_MAX_LENGTH + 1);  // the blanked copies of lex_line
    indenter_state run;
    std::size_t chunk = 0;
    std::size_t bytes = 0;
    std::int64_t braces = 0;
    for (auto _ : state) {
        std::size_t first = text.chunks[chunk];
        std::size_t last = text.chunks[chunk + 1];
        std::size_t from = text.starts[first];
        chunk = chunk + 2 == text.chunks.size() ? 0 : chunk + 1;
        std::memcpy(buffer.data(), text.bytes.data() + from, text.starts[last] - from);
        bytes += text.starts[last] - from - 2 * (last - first);
        if (how == masking::copy_only) {
            benchmark::DoNotOptimize(buffer.data());
            continue;
        }
        for (std::size_t index = first; index < last; ++index) {
            char* line = buffer.data() + (text.starts[index] - from);
            std::size_t length = text.starts[index + 1] - text.starts[index] - 2;
            if (how == masking::plain) {
                masked_line masked = clean_and_mask_plain(&run, line, length);
                braces += masked.opening - masked.closing;
            } else {
                lexed_line lexed = lex_line(&run, line, length, analysed.data(), isa);
                braces += lexed.opening - lexed.closing;
            }
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    benchmark::DoNotOptimize(braces);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void lexer_typical(benchmark::State& state, masking how) {
    // The typical lines many times over, so that a chunk holds many of them.
    static const line_text text = [] {
        std::vector<std::string> lines;
        for (int round = 0; round < 4096; ++round) {
            lines.insert(lines.end(), typical_source_lines().begin(), typical_source_lines().end());
        }
        return lines_as_taken(lines);
    }();
    mask_lines(state, text, how);
}
BENCHMARK_CAPTURE(lexer_typical, copy_only, masking::copy_only);
BENCHMARK_CAPTURE(lexer_typical, plain, masking::plain);
BENCHMARK_CAPTURE(lexer_typical, portable, masking::portable);
BENCHMARK_CAPTURE(lexer_typical, sse2, masking::sse2);
BENCHMARK_CAPTURE(lexer_typical, avx2, masking::avx2);

void lexer_real_c(benchmark::State& state, masking how) {
    if (header_lines().empty()) {
        state.SkipWithError("no headers under /usr/include");
        return;
    }
    static const line_text text = lines_as_taken(header_lines());
    mask_lines(state, text, how);
}
BENCHMARK_CAPTURE(lexer_real_c, copy_only, masking::copy_only);
BENCHMARK_CAPTURE(lexer_real_c, plain, masking::plain);
BENCHMARK_CAPTURE(lexer_real_c, portable, masking::portable);
BENCHMARK_CAPTURE(lexer_real_c, sse2, masking::sse2);
BENCHMARK_CAPTURE(lexer_real_c, avx2, masking::avx2);

// A line of LONGEST_LINE characters made by repeating `unit`, with its newline.
std::string longest_line_of(const std::string& unit) {
    std::string line;
    while (line.size() + unit.size() <= LONGEST_LINE) {
        line += unit;
    }
    line.append(LONGEST_LINE - line.size(), ' ');
    return line + "\n";
}

void worst_case_line(benchmark::State& state, const std::string& unit) {
    run_lines(state, {longest_line_of(unit)}, true);
}
BENCHMARK_CAPTURE(worst_case_line, double_quotes, std::string("\""));
BENCHMARK_CAPTURE(worst_case_line, escaped_quotes, std::string("\\\""));
BENCHMARK_CAPTURE(worst_case_line, opening_braces, std::string("{"));
BENCHMARK_CAPTURE(worst_case_line, brace_literals, std::string("'{'}'"));
BENCHMARK_CAPTURE(worst_case_line, block_comments, std::string("/**/"));
BENCHMARK_CAPTURE(worst_case_line, comment_markers, std::string("*/*"));
BENCHMARK_CAPTURE(worst_case_line, slashes, std::string("/"));
BENCHMARK_CAPTURE(worst_case_line, tabs, std::string("\t"));
BENCHMARK_CAPTURE(worst_case_line, else_braces, std::string("else{}"));

}  // namespace

BENCHMARK_MAIN();
