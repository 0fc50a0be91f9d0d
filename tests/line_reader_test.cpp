#include "driver/line_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "fake_disk.h"
#include "indenter/indenter.h"
#include "test_support.h"

using namespace std::string_literals;

namespace {

struct read_outcome {
    std::vector<std::string> lines;
    read_result last;
    unsigned long line_number;
};

// Reads `content` from a file with the reader until it stops giving lines.
read_outcome read_all(const std::string& content) {
    std::string dir = make_scratch_dir();
    write_file(dir + "/src.c", content);
    int fd = open((dir + "/src.c").c_str(), O_RDONLY);
    static line_reader reader;
    reader_open(&reader, fd);
    read_outcome outcome;
    char line[LINE_BUF_SIZE];
    while ((outcome.last = read_line(&reader, line)) == read_result::line) {
        outcome.lines.push_back(line);
    }
    outcome.line_number = reader.line_number;
    close(fd);
    remove_tree(dir);
    return outcome;
}

TEST(LineReader, SplitsAfterEachNewline) {
    read_outcome outcome = read_all("a\n\nb\r\nlast");
    EXPECT_EQ(outcome.last, read_result::end);
    EXPECT_EQ(outcome.lines, (std::vector<std::string>{"a\n", "\n", "b\r\n", "last"}));
    EXPECT_TRUE(read_all("").lines.empty());
}

TEST(LineReader, LinesCrossingReadBuffersArriveWhole) {
    std::string content;
    std::vector<std::string> expected;
    for (int i = 0; content.size() < 3 * READ_BUFFER_SIZE; ++i) {
        std::string line =
            std::string(static_cast<std::size_t>(i * 7 % 1000), 'x') + std::to_string(i) + "\n";
        content += line;
        expected.push_back(line);
    }
    read_outcome outcome = read_all(content);
    EXPECT_EQ(outcome.last, read_result::end);
    EXPECT_EQ(outcome.lines, expected);
}

TEST(LineReader, RefusesOverLongLinesAndZeroBytes) {
    const std::string longest(MAX_LINE_CHARS, 'x');
    struct {
        const char* name;
        std::string content;
        read_result last;
        unsigned long line_number;
        std::size_t lines_before;
    } const cases[] = {
        {"longest line with newline", "a\n" + longest + "\n", read_result::end, 2, 2},
        {"longest last line without newline", "a\n" + longest, read_result::end, 2, 2},
        {"longest line with CRLF", longest.substr(1) + "\r\n", read_result::end, 1, 1},
        {"one character too many", "a\n" + longest + "y\n", read_result::too_long, 2, 1},
        {"too long last line without newline", "a\nb\n" + longest + "y", read_result::too_long, 3,
         2},
        {"carriage return counts as a character", longest + "\r\n", read_result::too_long, 1, 0},
        {"zero byte", "a\nb\0c\n"s, read_result::has_nul, 2, 1},
        {"zero byte in last line", "a\n\0"s, read_result::has_nul, 2, 1},
    };
    for (const auto& c : cases) {
        read_outcome outcome = read_all(c.content);
        EXPECT_EQ(outcome.last, c.last) << c.name;
        EXPECT_EQ(outcome.line_number, c.line_number) << c.name;
        EXPECT_EQ(outcome.lines.size(), c.lines_before) << c.name;
    }
}

TEST(LineReader, ReportsReadFailure) {
    install_fake_disk();
    fail_call(disk_call::read, "", EIO, 1);  // the second read fails
    std::string content(READ_BUFFER_SIZE * 2, 'x');
    for (std::size_t i = 100; i < content.size(); i += 100) {
        content[i] = '\n';
    }
    read_outcome outcome = read_all(content);
    remove_fake_disk();
    EXPECT_EQ(outcome.last, read_result::failed);
    EXPECT_FALSE(outcome.lines.empty());
}

}  // namespace
