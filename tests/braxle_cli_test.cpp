// Whole runs of the built tool in a scratch directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace {

struct run_result {
    int status;
    std::string out;
    std::string err;
};

// How a run of the tool is set up.
struct launch {
    enum { captured, in_and_out_closed, out_to_closed_pipe } streams = captured;
    rlim_t file_size_limit = RLIM_INFINITY;
    int stdin_fd = -1;  ///< standard input; -1 for /dev/null
};

// Starts the built tool with `args` in directory `cwd`, standard output and standard error into
// the files `out_path` and `err_path`; gives the child's process id.
pid_t start_tool(const std::string& cwd, const std::vector<std::string>& args, const launch& setup,
                 const std::string& out_path, const std::string& err_path) {
    int pipe_fds[2] = {-1, -1};
    if (setup.streams == launch::out_to_closed_pipe && pipe(pipe_fds) != 0) {
        ADD_FAILURE() << "pipe";
    }
    pid_t child = fork();
    if (child == 0) {
        if (chdir(cwd.c_str()) != 0) {
            _exit(127);
        }
        int in = setup.stdin_fd >= 0 ? setup.stdin_fd : open("/dev/null", O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(setup.streams == launch::out_to_closed_pipe ? pipe_fds[1] : out, 1);
        dup2(err, 2);
        // Closed streams must not let the files of the run take their descriptors.
        if (setup.streams == launch::in_and_out_closed) {
            close(0);
            close(1);
        }
        struct rlimit limit = {setup.file_size_limit, setup.file_size_limit};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::vector<char*> argv{const_cast<char*>(BRAXLE_BINARY)};
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        closefrom(3);
        execv(BRAXLE_BINARY, argv.data());
        _exit(127);
    }
    if (pipe_fds[0] >= 0) {
        close(pipe_fds[0]);  // no reader: every write to the pipe fails
        close(pipe_fds[1]);
    }
    return child;
}

// Runs the built tool to its end and gives its exit status (-1 when it did not exit) and
// what it wrote.
run_result run_tool(const std::string& cwd, const std::vector<std::string>& args,
                    const launch& setup = launch()) {
    std::string capture_dir = make_scratch_dir();
    pid_t child = start_tool(cwd, args, setup, capture_dir + "/out", capture_dir + "/err");
    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    run_result result{WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1,
                      read_file(capture_dir + "/out"), read_file(capture_dir + "/err")};
    remove_tree(capture_dir);
    return result;
}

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

TEST_F(Cli, UsageAndOpenErrorsTouchNothing) {
    mkdir(path("a_dir").c_str(), 0755);
    mkfifo(path("a_fifo").c_str(), 0644);
    const std::string usage = "** error ** no FileName !! \n>braxle C_SourceFileName\n";
    const std::string too_long_component(300, 'n');
    struct {
        std::vector<std::string> args;
        std::string texts;
    } const cases[] = {
        {{}, usage},
        {{"a.c", "b.c"}, usage},
        {{"missing.c"}, "** error ** can't open the file <missing.c>\n"},
        {{"a_dir"}, "** error ** can't open the file <a_dir>\n"},
        {{"a_fifo"}, "** error ** can't open the file <a_fifo>\n"},
        {{""}, "** error ** can't open the file <>\n"},
        {{too_long_component}, "** error ** can't open the file <" + too_long_component + ">\n"},
        {{"/dev/null"}, "** error ** can't open the file </dev/null>\n"},
    };
    for (const auto& c : cases) {
        run_result result = run_tool(dir_, c.args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, error_output(c.texts));
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(list_dir(dir_), (std::vector<std::string>{"a_dir", "a_fifo"}));
    }
}

TEST_F(Cli, RefusedSourcesStayByteForByte) {
    const std::string longest(1022, 'x');
    struct {
        std::string content;
        std::string texts;
    } const cases[] = {
        {"a;\n" + longest + "y;\nb;\n", "** error ** line 2 is longer than 1022 characters\n"},
        {"a;\r\n\tb;\r\n" + longest + "\r\n",
         "** error ** line 3 is longer than 1022 characters\n"},
        {"a;\n\nb;\n" + longest + "z", "** error ** line 4 is longer than 1022 characters\n"},
        {std::string("a;\nb\0c;\n", 8), "** error ** line 2 holds a NUL byte\n"},
    };
    for (const auto& c : cases) {
        write_file(path("x.c"), c.content);
        write_file(path("x.c.bak"), "old backup");
        run_result result = run_tool(dir_, {"x.c"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, error_output(c.texts));
        EXPECT_EQ(read_file(path("x.c")), c.content);
        EXPECT_EQ(read_file(path("x.c.bak")), "old backup");
        EXPECT_FALSE(entry_exists(path("x.c.tmp")));
    }
}

TEST_F(Cli, LongestLinesAreKeptWhole) {
    const std::string longest(1022, 'x');
    write_file(path("x.c"),
               "{\n" + longest + "\n" + longest.substr(1) + "\r\n  " + longest.substr(2));
    run_result result = run_tool(dir_, {"x.c"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(path("x.c")), "{\n    " + longest + "\n    " + longest.substr(1) +
                                          "\r\n    " + longest.substr(2) + "\n");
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

TEST_F(Cli, AwkwardNamesAndLongPaths) {
    std::string deep = "d";
    while (deep.size() < 300) {
        deep += "/subdirectory_" + std::to_string(deep.size());
    }
    std::filesystem::create_directories(path(deep));
    const std::string names[] = {
        "with space.c", "-dash.c", "%s%n%x.c", "new\nline.c", "caf\xc3\xa9\xff.c", deep + "/long.c",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        write_file(path(name), OLD_TEXT);
        run_result result = run_tool(dir_, {name});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, BANNER);
        EXPECT_EQ(read_file(path(name)), NEW_TEXT);
        EXPECT_EQ(read_file(path(name + ".bak")), OLD_TEXT);
        EXPECT_FALSE(entry_exists(path(name + ".tmp")));
    }
    // An absolute name works the same.
    run_result result = run_tool("/", {path("with space.c")});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(path("with space.c.bak")), NEW_TEXT);
}

TEST_F(Cli, PlantedLinksUnderTheTemporaryNameAreNeverWrittenThrough) {
    write_file(path("victim"), "must stay");
    write_file(path("x.c"), OLD_TEXT);
    ASSERT_EQ(symlink(path("victim").c_str(), path("x.c.tmp").c_str()), 0);
    EXPECT_EQ(run_tool(dir_, {"x.c"}).status, 0);
    EXPECT_EQ(read_file(path("victim")), "must stay");
    EXPECT_EQ(read_file(path("x.c")), NEW_TEXT);

    write_file(path("x.c"), OLD_TEXT);
    ASSERT_EQ(link(path("victim").c_str(), path("x.c.tmp").c_str()), 0);
    EXPECT_EQ(run_tool(dir_, {"x.c"}).status, 0);
    EXPECT_EQ(read_file(path("victim")), "must stay");
    EXPECT_EQ(read_file(path("x.c")), NEW_TEXT);
}

TEST_F(Cli, PermissionsAndOwnerAreKept) {
    for (mode_t mode : {0600, 0640, 0755, 0444, 04750}) {
        SCOPED_TRACE(mode);
        write_file(path("p.c"), OLD_TEXT);
        bool can_chown = chown(path("p.c").c_str(), 1234, 5678) == 0;
        chmod(path("p.c").c_str(), mode);  // after the owner, which clears set-ID bits
        EXPECT_EQ(run_tool(dir_, {"p.c"}).status, 0);
        struct stat info;
        ASSERT_EQ(stat(path("p.c").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, mode);
        if (can_chown) {
            EXPECT_EQ(info.st_uid, 1234u);
            EXPECT_EQ(info.st_gid, 5678u);
        }
        EXPECT_EQ(read_file(path("p.c")), NEW_TEXT);
        unlink(path("p.c.bak").c_str());
    }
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

TEST_F(Cli, SourceLinkedToItsOwnBackupOrTemporaryIsNeverLost) {
    write_file(path("real.c.bak"), OLD_TEXT);
    ASSERT_EQ(symlink("real.c.bak", path("real.c").c_str()), 0);
    run_result result = run_tool(dir_, {"real.c"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, error_output(new_text_kept_message("real.c", "real.c.tmp")));
    EXPECT_EQ(read_file(path("real.c.bak")), OLD_TEXT);
    EXPECT_EQ(read_file(path("real.c.tmp")), NEW_TEXT);

    write_file(path("other.c.tmp"), OLD_TEXT);
    ASSERT_EQ(symlink("other.c.tmp", path("other.c").c_str()), 0);
    result = run_tool(dir_, {"other.c"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, error_output("** error ** can't open new file\n"));
    EXPECT_EQ(read_file(path("other.c.tmp")), OLD_TEXT);
}

TEST_F(Cli, CrlfStaysCrlfAndClosedStandardStreamsChangeNothing) {
    // Long enough for the trace to be written while the new text is still being written.
    std::string source = repeat_text("int f()\r\n{\r\n\treturn 0;  \r\n}\r\n", 5000);
    std::string expected = repeat_text("int f()\r\n{\r\n    return 0;\r\n}\r\n", 5000);
    write_file(path("w.c"), source);
    launch closed;
    closed.streams = launch::in_and_out_closed;
    run_result result = run_tool(dir_, {"w.c"}, closed);
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(read_file(path("w.c")) == expected);
    EXPECT_TRUE(read_file(path("w.c.bak")) == source);
    EXPECT_EQ(list_dir(dir_), (std::vector<std::string>{"w.c", "w.c.bak"}));
}

TEST_F(Cli, ReaderOfTheTraceGoingAwayChangesNothing) {
    std::string source = repeat_text(OLD_TEXT, 5000);
    write_file(path("p.c"), source);
    launch piped;
    piped.streams = launch::out_to_closed_pipe;
    run_result result = run_tool(dir_, {"p.c"}, piped);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, BANNER);
    EXPECT_TRUE(read_file(path("p.c.bak")) == source);
    EXPECT_TRUE(read_file(path("p.c")) == repeat_text(NEW_TEXT, 5000));
}

TEST_F(Cli, FileSizeLimitIsAWriteErrorNotACrash) {
    std::string source = repeat_text(OLD_TEXT, 100);
    write_file(path("big.c"), source);
    launch limited;
    limited.file_size_limit = 1024;
    run_result result = run_tool(dir_, {"big.c"}, limited);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, error_output("** error ** can't write new file\n"));
    EXPECT_EQ(read_file(path("big.c")), source);
    EXPECT_EQ(list_dir(dir_), std::vector<std::string>{"big.c"});
}

TEST_F(Cli, ErrorExitWaitsForTheReturnKeyAndReadsOneCharacter) {
    int key_pipe[2];
    ASSERT_EQ(pipe(key_pipe), 0);
    std::string capture_dir = make_scratch_dir();
    launch waiting;
    waiting.stdin_fd = key_pipe[0];
    pid_t child =
        start_tool(dir_, {"missing.c"}, waiting, capture_dir + "/out", capture_dir + "/err");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int wait_status = 0;
    EXPECT_EQ(waitpid(child, &wait_status, WNOHANG), 0) << "exited without waiting";
    ASSERT_EQ(write(key_pipe[1], "\nnext", 5), 5);
    close(key_pipe[1]);
    ASSERT_EQ(waitpid(child, &wait_status, 0), child);
    EXPECT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 1);
    EXPECT_EQ(read_file(capture_dir + "/err"),
              error_output("** error ** can't open the file <missing.c>\n"));
    char left[16] = {};
    EXPECT_EQ(read(key_pipe[0], left, sizeof left), 4);
    EXPECT_STREQ(left, "next");  // input after the one character stays for the next reader
    close(key_pipe[0]);
    remove_tree(capture_dir);
}

TEST_F(Cli, HardLinksToTheSourceKeepTheOldText) {
    write_file(path("h.c"), OLD_TEXT);
    ASSERT_EQ(link(path("h.c").c_str(), path("other_name.c").c_str()), 0);
    EXPECT_EQ(run_tool(dir_, {"h.c"}).status, 0);
    EXPECT_EQ(read_file(path("h.c")), NEW_TEXT);
    EXPECT_EQ(read_file(path("other_name.c")), OLD_TEXT);
}

}  // namespace
