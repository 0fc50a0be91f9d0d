#include "runs/text/line_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "fake_disk.h"
#include "test_support.h"

using namespace std::string_literals;

namespace {

struct read_outcome {
    std::vector<std::string> lines;
    read_result last;
    unsigned long line_number;
};

// Reads `content` from a file with the reader, through `ops`, until it stops giving lines.
read_outcome read_all(const std::string& content, const file_ops& ops = real_file_ops) {
    std::string dir = make_scratch_dir();
    write_file(dir + "/src.c", content);
    int fd = open((dir + "/src.c").c_str(), O_RDONLY);
    auto reader = std::make_unique<line_reader>();
    reader_open(reader.get(), &ops, fd);
    read_outcome outcome;
    std::vector<char> line;
    while ((outcome.last = read_line(reader.get(), &line)) == read_result::line) {
        outcome.lines.push_back(line.data());
    }
    outcome.line_number = reader->line_number;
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

// Lines that start, end or straddle the end of the first read, and lines longer than the read
// buffer itself, arrive whole and in order.
TEST(LineReader, LinesAtTheEndOfAReadAndLongerThanItArriveWhole) {
    for (std::size_t length :
         {std::size_t{1}, std::size_t{1022}, std::size_t{1023}, std::size_t{1024},
          READ_BUFFER_SIZE - 1, READ_BUFFER_SIZE, 3 * READ_BUFFER_SIZE + 5}) {
        for (std::size_t before_end : {std::size_t{0}, std::size_t{1}, std::size_t{1022},
                                       std::size_t{1023}, std::size_t{1024}}) {
            SCOPED_TRACE("line of " + std::to_string(length) + " starting " +
                         std::to_string(before_end) + " bytes before the end of the first read");
            std::string padding(READ_BUFFER_SIZE - before_end - 1, 'p');
            std::string line(length, 'x');
            for (const std::string& ending : {"\n"s, "\r\n"s}) {
                read_outcome outcome = read_all(padding + "\n" + line + ending + "z");
                EXPECT_EQ(outcome.last, read_result::end);
                EXPECT_EQ(outcome.lines,
                          (std::vector<std::string>{padding + "\n", line + ending, "z"}));
            }
        }
    }
}

TEST(LineReader, RefusesZeroBytes) {
    struct {
        const char* name;
        std::string content;
        unsigned long line_number;
        std::size_t lines_before;
    } const cases[] = {
        {"zero byte", "a\nb\0c\n"s, 2, 1},
        {"zero byte in last line", "a\n\0"s, 2, 1},
        {"zero byte in a line past the first read", std::string(READ_BUFFER_SIZE, 'x') + "\0\n"s, 1,
         0},
        {"zero byte after lines over several reads",
         repeat_text("x;\n", static_cast<int>(READ_BUFFER_SIZE)) + "y\0\n"s, READ_BUFFER_SIZE + 1,
         READ_BUFFER_SIZE},
    };
    for (const auto& c : cases) {
        read_outcome outcome = read_all(c.content);
        EXPECT_EQ(outcome.last, read_result::has_nul) << c.name;
        EXPECT_EQ(outcome.line_number, c.line_number) << c.name;
        EXPECT_EQ(outcome.lines.size(), c.lines_before) << c.name;
    }
}

// A zero byte refuses the line as soon as it is read: a long run of zero bytes without a newline
// is not read to its end first.
TEST(LineReader, StopsAtTheFirstReadThatHoldsAZeroByte) {
    const file_ops& ops = install_fake_disk();
    read_outcome outcome = read_all("a\n" + std::string(10 * READ_BUFFER_SIZE, '\0'), ops);
    EXPECT_EQ(outcome.last, read_result::has_nul);
    EXPECT_EQ(outcome.line_number, 2u);
    EXPECT_EQ(call_count(disk_call::read, ""), 1);
}

// Once a text is known to change, the rest is only searched for a zero byte: the number of the
// line that holds it counts the lines passed over unsplit, across reads.
TEST(LineReader, SearchesTheRestForAZeroByte) {
    const std::string far_lines = repeat_text("x;\n", static_cast<int>(READ_BUFFER_SIZE));
    struct {
        const char* name;
        std::string rest;  // after the line read first, "first\n"
        read_result last;
        unsigned long line_number;
    } const cases[] = {
        {"none", "a\nb\n\nc", read_result::end, 0},
        {"on the next line", "\0\n"s, read_result::has_nul, 2},
        {"after blank lines", "a\n\n\nb\0"s, read_result::has_nul, 5},
        {"several reads on", far_lines + "y\0"s, read_result::has_nul, READ_BUFFER_SIZE + 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = make_scratch_dir();
        write_file(dir + "/src.c", "first\n" + c.rest);
        int fd = open((dir + "/src.c").c_str(), O_RDONLY);
        auto reader = std::make_unique<line_reader>();
        reader_open(reader.get(), &real_file_ops, fd);
        std::vector<char> line;
        ASSERT_EQ(read_line(reader.get(), &line), read_result::line);
        EXPECT_EQ(read_to_nul(reader.get()), c.last);
        if (c.last == read_result::has_nul) {
            EXPECT_EQ(reader->line_number, c.line_number);
        }
        close(fd);
        remove_tree(dir);
    }
}

// The lines that are merge conflict markers as git writes them, and lines that only look like
// them: a marker is seven '<', '|', '=' or '>' at the start of a line, then white space or the
// line's end.
TEST(LineReader, ConflictMarkers) {
    for (const char* marker :
         {"<<<<<<< HEAD\n", "<<<<<<<\n", "|||||||  base\n", "=======\n", "=======\r\n",
          "======= \n", ">>>>>>> topic\n", ">>>>>>>\tx\n", ">>>>>>>", "======="}) {
        EXPECT_TRUE(is_conflict_marker(marker)) << marker;
    }
    for (const char* text : {"========\n", "======\n", " =======\n", "\t<<<<<<< HEAD\n",
                             "<<<<<<<HEAD\n", "=======x\n", "<<<<<<=\n", "<<<=<<<\n", "", "<",
                             "a = b;\n", "/* ======= */\n", "========================\n"}) {
        EXPECT_FALSE(is_conflict_marker(text)) << text;
    }
}

// With conflicts refused, a marker line ends the reading line by line and, once the text is
// known to change, the search of the rest, wherever the reads cut the text: the line number
// counts every line before it. A marker a zero byte comes after is found first, and one the
// zero byte comes before is not.
TEST(LineReader, RefusesConflictMarkersLineByLineAndInTheRest) {
    const std::string lines = repeat_text("x;\n", 40);
    struct {
        const char* name;
        std::string rest;  // after the line read first, "first\n"
        read_result last;
        unsigned long line_number;
    } const cases[] = {
        {"marker on the next line", "=======\n", read_result::conflict, 2},
        {"marker after lines", lines + ">>>>>>> topic\n", read_result::conflict, 42},
        {"marker as the last line without newline", lines + "<<<<<<<", read_result::conflict, 42},
        {"no marker", lines + "========\n>>>>>>\n <<<<<<<\nx=======\n", read_result::end, 0},
        {"a line that only begins like one at the end", lines + "=====", read_result::end, 0},
        {"marker, then a zero byte", lines + "|||||||\n\0"s, read_result::conflict, 42},
        {"zero byte, then a marker", lines + "a\0\n=======\n"s, read_result::has_nul, 42},
    };
    for (const auto& c : cases) {
        for (std::size_t read_size :
             {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{8},
              std::size_t{9}, std::size_t{13}, READ_BUFFER_SIZE}) {
            SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(read_size));
            const std::string text = "first\n" + c.rest;
            for (bool whole_lines : {true, false}) {
                std::string dir = make_scratch_dir();
                write_file(dir + "/src.c", text);
                int fd = open((dir + "/src.c").c_str(), O_RDONLY);
                auto reader = std::make_unique<line_reader>();
                reader_open(reader.get(), &real_file_ops, fd, read_size);
                reader->refuse_conflicts = true;
                std::vector<char> line;
                ASSERT_EQ(read_line(reader.get(), &line), read_result::line);
                read_result last;
                if (whole_lines) {
                    while ((last = read_line(reader.get(), &line)) == read_result::line) {
                    }
                } else {
                    last = read_to_nul(reader.get());
                }
                EXPECT_EQ(last, c.last) << (whole_lines ? "line by line" : "the rest");
                if (c.last != read_result::end) {
                    EXPECT_EQ(reader->line_number, c.line_number);
                }
                close(fd);
                remove_tree(dir);
            }
        }
    }
    // Without the setting (the classic run), a marker is a line like any other.
    read_outcome outcome = read_all("a\n=======\nb\n");
    EXPECT_EQ(outcome.last, read_result::end);
    EXPECT_EQ(outcome.lines.size(), 3u);
}

TEST(LineReader, ReportsReadFailure) {
    const file_ops& ops = install_fake_disk();
    fail_call(disk_call::read, "", EIO, 1);  // the second read fails
    std::string content(READ_BUFFER_SIZE * 2, 'x');
    for (std::size_t i = 100; i < content.size(); i += 100) {
        content[i] = '\n';
    }
    read_outcome outcome = read_all(content, ops);
    EXPECT_EQ(outcome.last, read_result::failed);
    EXPECT_FALSE(outcome.lines.empty());
}

}  // namespace
