// The two styles side by side on the same text: every header directly under /usr/include (or,
// where there are none, a generated C text), re-indented whole in memory as the formatter run
// does. The aligned style is to take at most 1.2 times the default style's time.
//
// BRAXLE_STYLE_SOURCES=DIR takes the .c and .h files under DIR instead (up to 16 MB), for
// example a source tree unpacked from Debian's binutils-source.
//
// `side_by_side` runs the two styles one after the other in each iteration and reports the
// median of their ratios pair by pair: the processor's speed may drift between the rounds of
// the two benchmarks above, but hardly within one pair. `floor_side_by_side` times a floor: the
// text's lines found and, in each (comments and directives too), the bytes at which the aligned
// style's scan may have to act (the stops of `code_events`) found 64 at a time and looked at once
// each, with nothing done for them but a count. A scan that follows statements and parentheses pays
// about that before it does anything; `floor_ratio` is its time over the default style's.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "indenter/aligned/code_events.h"
#include "runs/text/new_text.h"

namespace {

void append_file(const std::filesystem::path& path, std::string* all) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    *all += bytes.str();
}

// The .c and .h files under `directory`, in a fixed order, up to 16 MB.
std::string sources_under(const char* directory) {
    std::vector<std::filesystem::path> paths;
    std::error_code error;
    for (auto entry = std::filesystem::recursive_directory_iterator(directory, error);
         !error && entry != std::filesystem::recursive_directory_iterator();
         entry.increment(error)) {
        const auto extension = entry->path().extension();
        if (entry->is_regular_file(error) && (extension == ".c" || extension == ".h")) {
            paths.push_back(entry->path());
        }
    }
    std::sort(paths.begin(), paths.end());
    std::string all;
    for (const auto& path : paths) {
        if (all.size() >= 16 * 1024 * 1024) {
            break;
        }
        append_file(path, &all);
    }
    return all;
}

// The headers directly under /usr/include, with a generated C text added up to 4 MB.
std::string system_headers() {
    std::string all;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/include", error)) {
        if (entry.path().extension() == ".h") {
            append_file(entry.path(), &all);
        }
    }
    while (all.size() < 4 * 1024 * 1024) {
        all +=
            "static int\ncount(const char *text, char wanted)\n{\n\tint n = 0;\n"
            "\tfor (; *text; text++) {\n\t\tif (*text == wanted && n < 10)\n"
            "\t\t\tn++;\n\t\telse\n\t\t\tcontinue;\n\t}\n\treturn call(n,\n"
            "\t\t    wanted); /* done */\n}\n\n";
    }
    return all;
}

const std::string& sample_text() {
    static const std::string text = std::getenv("BRAXLE_STYLE_SOURCES") != nullptr
                                        ? sources_under(std::getenv("BRAXLE_STYLE_SOURCES"))
                                        : system_headers();
    return text;
}

void whole_text(benchmark::State& state, indent_style style) {
    const std::string& text = sample_text();
    std::string result;
    for (auto _ : state) {
        indent_text(text, {style}, &result);
        benchmark::DoNotOptimize(result.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void plain_style(benchmark::State& state) {
    whole_text(state, indent_style::plain);
}

void aligned_style(benchmark::State& state) {
    whole_text(state, indent_style::aligned);
}

// Milliseconds the style takes on the text.
double timed_run(const std::string& text, indent_style style, std::string* result) {
    const auto start = std::chrono::steady_clock::now();
    indent_text(text, {style}, result);
    benchmark::DoNotOptimize(result->data());
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// Milliseconds the floor takes on the text, making a sum that depends on every stop.
double timed_floor(const std::string& text) {
    const auto start = std::chrono::steady_clock::now();
    std::int64_t sum = 0;
    std::size_t line = 0;
    while (line < text.size()) {
        const std::size_t newline = text.find('\n', line);
        const std::size_t end = newline == std::string::npos ? text.size() : newline;
        for (std::size_t window = line; window < end; window += 64) {
            for (std::uint64_t stops = find_events(text.data() + window, end - window).stops;
                 stops != 0; stops &= stops - 1) {
                switch (text[window + static_cast<unsigned>(__builtin_ctzll(stops))]) {
                    case '(':
                    case '[':
                        ++sum;
                        break;
                    case ')':
                    case ']':
                        --sum;
                        break;
                    case ';':
                        sum += 2;
                        break;
                    case ',':
                        sum += 3;
                        break;
                    default:
                        sum += 5;
                        break;
                }
            }
        }
        line = end + 1;
    }
    benchmark::DoNotOptimize(sum);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

void side_by_side(benchmark::State& state) {
    const std::string& text = sample_text();
    std::string result;
    std::vector<double> ratios;
    std::vector<double> plain;
    std::vector<double> aligned;
    for (auto _ : state) {
        plain.push_back(timed_run(text, indent_style::plain, &result));
        aligned.push_back(timed_run(text, indent_style::aligned, &result));
        ratios.push_back(aligned.back() / plain.back());
    }
    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    };
    state.counters["plain_ms"] = median(plain);
    state.counters["aligned_ms"] = median(aligned);
    state.counters["ratio"] = median(ratios);
}

// The floor and the default style in turns, their ratio taken pair by pair as above (in a round
// of its own: between the two styles it would move their ratio).
void floor_side_by_side(benchmark::State& state) {
    const std::string& text = sample_text();
    std::string result;
    std::vector<double> ratios;
    for (auto _ : state) {
        const double plain = timed_run(text, indent_style::plain, &result);
        ratios.push_back(timed_floor(text) / plain);
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["floor_ratio"] = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
}

BENCHMARK(plain_style)->Unit(benchmark::kMillisecond);
BENCHMARK(aligned_style)->Unit(benchmark::kMillisecond);
BENCHMARK(side_by_side)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(floor_side_by_side)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
