// The two styles side by side on the same text: every header directly under /usr/include (or,
// where there are none, a generated C text), re-indented whole in memory as the formatter run
// does. The aligned style is to take at most 1.2 times the default style's time.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "runs/new_text.h"

namespace {

const std::string& sample_text() {
    static const std::string text = [] {
        std::string all;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/usr/include", error)) {
            if (entry.path().extension() == ".h") {
                std::ifstream in(entry.path(), std::ios::binary);
                std::ostringstream bytes;
                bytes << in.rdbuf();
                all += bytes.str();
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
    }();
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

BENCHMARK(plain_style)->Unit(benchmark::kMillisecond);
BENCHMARK(aligned_style)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
