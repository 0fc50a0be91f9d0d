// Micro-benchmarks of indent_line: lines as they come in ordinary C sources, and the longest
// lines the tool takes made of the characters that give the masking passes the most work.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "indenter/indenter.h"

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

void typical_lines(benchmark::State& state) {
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
    run_lines(state, lines, false);
}
BENCHMARK(typical_lines);

// The lines of the headers under /usr/include, in path order, up to REAL_C_BYTES in all: real C
// as people write it, with its long comment blocks, macros and declarations. Headers holding a
// NUL byte (which the tool refuses) are left out; a last line without a newline gets one.
constexpr std::size_t REAL_C_BYTES = 8 * 1024 * 1024;

std::vector<std::string> header_lines() {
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

void real_c_headers(benchmark::State& state) {
    static const std::vector<std::string> lines = header_lines();
    if (lines.empty()) {
        state.SkipWithError("no headers under /usr/include");
        return;
    }
    run_lines(state, lines, false);
}
BENCHMARK(real_c_headers);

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
