// Properties that hold for any source: one trace entry per line, an output that differs from
// the cleaned input only in leading spaces and dropped blank lines, and a second pass that
// changes nothing. Checked over the real C headers on the machine and over generated sources
// dense in what the indenter acts on.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "pipeline_check.h"
#include "test_support.h"

namespace {

// The headers are checked in shards, each its own test, so that under the sanitizers every
// shard stays well within the time limit and the shards run side by side.
constexpr std::size_t HEADER_SHARDS = 8;

class EveryHeader : public ::testing::TestWithParam<std::size_t> {};

TEST_P(EveryHeader, UnderUsrInclude) {
    const std::size_t shard = GetParam();
    std::vector<std::string> paths;
    std::error_code walk_error;
    auto options = std::filesystem::directory_options::skip_permission_denied;
    for (auto it =
             std::filesystem::recursive_directory_iterator("/usr/include", options, walk_error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(walk_error)) {
        if (!walk_error && it->is_regular_file() && it->path().extension() == ".h") {
            paths.push_back(it->path().string());
        }
    }
    std::sort(paths.begin(), paths.end());
    EXPECT_GT(paths.size(), 100u) << "too few headers found under /usr/include";
    for (std::size_t index = shard; index < paths.size(); index += HEADER_SHARDS) {
        ASSERT_EQ(check_pipeline(read_file(paths[index]), 64 * 1024), "") << paths[index];
    }
}

INSTANTIATE_TEST_SUITE_P(HeadersProperty, EveryHeader,
                         ::testing::Range<std::size_t>(0, HEADER_SHARDS));

// A source of `pieces` random pieces: braces, quotes, escapes, comment markers, labels, else,
// tabs, spaces, CRLF and LF endings, continued lines.
std::string generated_source(std::mt19937& random, int pieces) {
    static const char* const kinds[] = {
        "{",        "}",       "\"",   "\\\"", "\\\\",  "'",         "'{'",      "'}'",
        "/*",       "*/",      "//",   "/",    "*",     "case ",     "default:", "else",
        "} else {", "\t",      " ",    "   ",  "\r\n",  "\n",        "\n",       "x = 1;",
        "\\\n",     "\"a\\\n", "\n\n", "\r",   "cases", "elsewhere", "#if",
    };
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kinds) - 1);
    std::string source;
    for (int piece = 0; piece < pieces; ++piece) {
        source += kinds[pick(random)];
    }
    return source;
}

TEST(HeadersProperty, GeneratedSourcesWithEveryAwkwardPiece) {
    unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> length(0, 3000);
    const std::size_t read_sizes[] = {1, 3, 100, 4096, 64 * 1024};
    for (int round = 0; round < 1500; ++round) {
        std::string source = generated_source(random, length(random));
        std::size_t read_size = read_sizes[round % std::size(read_sizes)];
        ASSERT_EQ(check_pipeline(source, read_size), "") << "round " << round << ":\n" << source;
    }
}

// A source of `lines` lines of 40 to 400 characters, made of the pieces of generated_source
// that hold no line end, each line ended as a C line can end: long lines put literals, escapes
// and comment markers across the edges of the indenter's 64-character blocks.
std::string generated_long_lines(std::mt19937& random, int lines) {
    static const char* const kinds[] = {
        "{",   "}",      "\"", "\\\"", "\\\\",  "'",    "'{'",       "'}'",  "/*",
        "*/",  "//",     "/",  "*",    "case ", "else", "} else {",  "\t",   " ",
        "   ", "x = 1;", "\\", "\r",   "/*/",   "**/",  "\"a\\\\\"", "'\"'",
    };
    static const char* const ends[] = {"\n", "\r\n", "\\\n", "\"\\\n", " */\n", "   \n"};
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kinds) - 1);
    std::uniform_int_distribution<std::size_t> pick_end(0, std::size(ends) - 1);
    std::uniform_int_distribution<std::size_t> length(40, 400);
    std::string source;
    for (int line = 0; line < lines; ++line) {
        std::size_t start = source.size();
        std::size_t wanted = length(random);
        while (source.size() - start < wanted) {
            source += kinds[pick(random)];
        }
        source += ends[pick_end(random)];
    }
    return source;
}

TEST(HeadersProperty, GeneratedLongLinesAcrossBlockEdges) {
    unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> lines(1, 40);
    const std::size_t read_sizes[] = {7, 100, 4096, 64 * 1024};
    for (int round = 0; round < 600; ++round) {
        std::string source = generated_long_lines(random, lines(random));
        std::size_t read_size = read_sizes[round % std::size(read_sizes)];
        ASSERT_EQ(check_pipeline(source, read_size), "") << "round " << round << ":\n" << source;
    }
}

}  // namespace
