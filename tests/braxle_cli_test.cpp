// Whole runs of the built tool in a scratch directory (the fault tests are in
// braxle_faults_test.cpp).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "test_support.h"
#include "tool_runner.h"

namespace {

class Cli : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = make_scratch_dir(); }
    void TearDown() override { remove_tree(dir_); }
    std::string path(const std::string& name) { return dir_ + "/" + name; }
    std::string dir_;
};

TEST_F(Cli, WorkedExampleEndToEnd) {
    write_file(path("example.c"), read_fixture("worked_example.c"));
    run_result result = run_tool(dir_, {"example.c"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, BANNER);
    EXPECT_EQ(result.out,
              "\nint main(void)\n{\n if (x) {\nc = ' ';        \n} else {\nswitch (c) {\n"
              "case 1:\nbreak;\n}\n}\n\n\nreturn 0;\n}\n");
    EXPECT_EQ(read_file(path("example.c")), read_fixture("worked_example.expected"));
    EXPECT_EQ(read_file(path("example.c.bak")), read_fixture("worked_example.c"));
    EXPECT_EQ(list_dir(dir_), (std::vector<std::string>{"example.c", "example.c.bak"}));
}

// Long lines are kept whole, and indentation that takes a line past any length is no reason to
// refuse the result on the next run.
TEST_F(Cli, LongLinesAreKeptWholeAndTheOutputIsTakenAgain) {
    const std::string longest(1015, 'x');
    const std::string huge(200000, 'y');
    write_file(path("x.c"), "{\n{\n" + longest + "\n" + huge + "\r\n  " + longest.substr(2));
    const std::string expected = "{\n    {\n        " + longest + "\n        " + huge +
                                 "\r\n        " + longest.substr(2) + "\n";
    for (int run = 0; run < 2; ++run) {
        run_result result = run_tool(dir_, {"x.c"});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(read_file(path("x.c")), expected);
    }
}

TEST_F(Cli, EmptySourceAndExistingTemporaryAndBackup) {
    write_file(path("e.c"), "");
    write_file(path("e.c.tmp"), "stale temporary");
    write_file(path("e.c.bak"), "stale backup");
    run_result result = run_tool(dir_, {"e.c"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(path("e.c")), "");
    EXPECT_EQ(read_file(path("e.c.bak")), "");
    EXPECT_EQ(list_dir(dir_), (std::vector<std::string>{"e.c", "e.c.bak"}));
}

TEST_F(Cli, SymlinkedSourceIsReplacedByTheNewFile) {
    write_file(path("target.c"), OLD_TEXT);
    ASSERT_EQ(symlink("target.c", path("link.c").c_str()), 0);
    EXPECT_EQ(run_tool(dir_, {"link.c"}).status, 0);
    struct stat info;
    ASSERT_EQ(lstat(path("link.c").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(read_file(path("link.c")), NEW_TEXT);
    ASSERT_EQ(lstat(path("link.c.bak").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(read_file(path("target.c")), OLD_TEXT);
}

// At a terminal the error exit waits for the Enter key and reads that one character, leaving
// what was typed after it.
TEST_F(Cli, ErrorExitAtATerminalWaitsForTheReturnKeyAndReadsOneCharacter) {
    int terminal = -1, keyboard = -1;
    ASSERT_TRUE(open_terminal(&terminal, &keyboard));
    std::string capture_dir = make_scratch_dir();
    launch waiting;
    waiting.stdin_fd = keyboard;
    pid_t child =
        start_tool(dir_, {"missing.c"}, waiting, capture_dir + "/out", capture_dir + "/err");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int wait_status = 0;
    EXPECT_EQ(waitpid(child, &wait_status, WNOHANG), 0) << "exited without waiting";
    ASSERT_EQ(write(terminal, "\nnext", 5), 5);
    ASSERT_EQ(waitpid(child, &wait_status, 0), child);
    EXPECT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 1);
    EXPECT_EQ(read_file(capture_dir + "/err"),
              error_output("** error ** can't open the file <missing.c>\n"));
    char left[16] = {};
    EXPECT_EQ(read(keyboard, left, sizeof left), 4);
    EXPECT_STREQ(left, "next");  // input after the one character stays for the next reader
    close(keyboard);
    close(terminal);
    remove_tree(capture_dir);
}

// A script that feeds names on standard input (`... | while read f; do braxle "$f"; done`)
// keeps every byte of them: without a terminal the error exit reads nothing.
TEST_F(Cli, ErrorExitWithoutATerminalLeavesStandardInputUnread) {
    int names[2];
    ASSERT_EQ(pipe(names), 0);
    ASSERT_EQ(write(names[1], "./x/out.c\n", 10), 10);
    close(names[1]);
    launch from_script;
    from_script.stdin_fd = names[0];
    run_result result = run_tool(dir_, {"missing.c"}, from_script);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, error_output("** error ** can't open the file <missing.c>\n"));
    char left[16] = {};
    EXPECT_EQ(read(names[0], left, sizeof left), 10);
    EXPECT_STREQ(left, "./x/out.c\n");
    close(names[0]);
}

// Repeated --lines ranges that lie inside, touch or overlap one another re-indent every line of
// the range they make together, and no line outside it: `--lines=2:10 --lines=3:4` is lines 2
// to 10. A block of twelve statements, each of which a whole-file run would indent.
TEST_F(Cli, FilterReindentsEveryLineOfRangesMergedTogether) {
    const int statements = 12;  // on lines 2 to 13, between "{" and "}"
    std::string text = "{\n";
    for (int n = 1; n <= statements; ++n) {
        text += "s" + std::to_string(n) + ";\n";
    }
    text += "}\n";
    write_file(path("in.c"), text);
    struct {
        std::vector<std::string> ranges;
        std::vector<std::pair<int, int>> changed;  // the lines re-indented
    } const cases[] = {
        {{"2:10", "3:4"}, {{2, 10}}},
        {{"3:4", "2:10"}, {{2, 10}}},
        {{"2:10", "3:4", "11:11"}, {{2, 11}}},
        {{"2:10", "4:12", "3:5"}, {{2, 12}}},
        {{"2:4", "5:7"}, {{2, 7}}},
        {{"2:6", "4:9"}, {{2, 9}}},
        {{"2:3", "5:6"}, {{2, 3}, {5, 6}}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args;
        std::string joined;
        for (const std::string& range : c.ranges) {
            args.push_back("--lines=" + range);
            joined += range + " ";
        }
        SCOPED_TRACE(joined);
        args.push_back("-");
        std::string expected = "{\n";
        for (int n = 1; n <= statements; ++n) {
            bool changed = false;
            for (const auto& [first, last] : c.changed) {
                changed = changed || (first <= n + 1 && n + 1 <= last);
            }
            expected += (changed ? "    s" : "s") + std::to_string(n) + ";\n";
        }
        expected += "}\n";
        launch setup;
        setup.stdin_fd = open(path("in.c").c_str(), O_RDONLY);
        run_result result = run_tool(dir_, args, setup);
        close(setup.stdin_fd);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, expected);
    }
}

TEST_F(Cli, HardLinksToTheSourceKeepTheOldText) {
    write_file(path("h.c"), OLD_TEXT);
    ASSERT_EQ(link(path("h.c").c_str(), path("other_name.c").c_str()), 0);
    EXPECT_EQ(run_tool(dir_, {"h.c"}).status, 0);
    EXPECT_EQ(read_file(path("h.c")), NEW_TEXT);
    EXPECT_EQ(read_file(path("other_name.c")), OLD_TEXT);
}

}  // namespace
