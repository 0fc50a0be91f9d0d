// Fault tests of the built tool: whatever goes wrong during a run (bad bytes, a full disk, a file
// size limit, a blocked or refused rename, a planted link, a closed or broken standard output,
// a kill at any moment), the text the user had is still there afterwards under the source name
// or the backup name, and the exit status and the message say what happened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "tool_runner.h"

namespace {

using text = std::optional<std::string>;
const text NONE;

class Faults : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = make_scratch_dir(); }
    void TearDown() override {
        if (mounted_) {
            umount2(dir_.c_str(), MNT_DETACH);
        }
        remove_tree(dir_);
    }
    std::string path(const std::string& name) { return dir_ + "/" + name; }

    // What a name holds: its content, or nothing when there is no entry under it.
    text held(const std::string& name) {
        return entry_exists(path(name)) ? text(read_file(path(name))) : NONE;
    }

    // Checks the source, its backup and its temporary file by content (NONE: must not exist).
    void expect_files(const std::string& src, const text& source, const text& backup,
                      const text& temporary) {
        EXPECT_TRUE(held(src) == source) << "source " << src;
        EXPECT_TRUE(held(src + ".bak") == backup) << "backup of " << src;
        EXPECT_TRUE(held(src + ".tmp") == temporary) << "temporary of " << src;
    }

    // A completed run: status 0 and nothing but the banner on standard error.
    static void expect_completed(const run_result& result) {
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, BANNER);
    }

    // Mounts a tmpfs of `bytes` on the scratch directory; fails the test when it cannot. Only
    // root may mount: a test that calls this skips first when the tests run as another user.
    bool mount_small_disk(const std::string& bytes) {
        std::string options = "size=" + bytes + ",mode=0755";
        if (mount("braxle-test", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) !=
            0) {
            ADD_FAILURE() << "cannot mount a small tmpfs on " << dir_
                          << " for the disk-full test: " << std::strerror(errno);
            return false;
        }
        mounted_ = true;
        return true;
    }

    std::string dir_;
    bool mounted_ = false;
};

// Nested deeply enough that its new text is many times its size.
std::string deeply_nested_source(int lines) {
    return repeat_text("{\n", 30) + repeat_text("x;\n", lines) + repeat_text("}\n", 30);
}

TEST_F(Faults, FullDiskLeavesTheSourceAlone) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "the full disk is a 64 KB tmpfs, and only root may mount one; run the "
                        "tests as root (as CI does) to check a full disk";
    }
    ASSERT_TRUE(mount_small_disk("64k"));
    std::string source = deeply_nested_source(1000);  // 6 KB, whose new text is 130 KB
    write_file(path("full.c"), source);
    run_result result = run_tool(dir_, {"full.c"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, error_output("** error ** can't write new file\n"));
    expect_files("full.c", source, NONE, NONE);
}

TEST_F(Faults, FileSizeLimitIsAWriteErrorNotACrash) {
    std::string source = repeat_text(OLD_TEXT, 100);
    write_file(path("big.c"), source);
    write_file(path("big.c.bak"), "older backup");
    launch limited;
    limited.file_size_limit = 1024;
    run_result result = run_tool(dir_, {"big.c"}, limited);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, error_output("** error ** can't write new file\n"));
    expect_files("big.c", source, "older backup", NONE);
}

TEST_F(Faults, BackupNameTakenByADirectoryBlocksTheReplacement) {
    write_file(path("d.c"), OLD_TEXT);
    ASSERT_EQ(mkdir(path("d.c.bak").c_str(), 0755), 0);
    write_file(path("d.c.bak/inside"), "kept");
    run_result result = run_tool(dir_, {"d.c"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, error_output(new_text_kept_message("d.c", "d.c.tmp")));
    EXPECT_EQ(read_file(path("d.c")), OLD_TEXT);
    EXPECT_EQ(read_file(path("d.c.tmp")), NEW_TEXT);
    EXPECT_EQ(read_file(path("d.c.bak/inside")), "kept");
}

TEST_F(Faults, ReadOnlyDirectoryForAnUnprivilegedUser) {
    // Root ignores permission bits, so root makes the run as "nobody" in a directory it may
    // read but not write (any other user makes it as itself). Nobody must reach that
    // directory: root's TMPDIR may be closed to it (libpam-tmpdir makes one of mode 0700), so
    // root works under /tmp, and the scratch directory, made mode 0700, is opened up.
    if (geteuid() == 0) {
        remove_tree(dir_);
        char pattern[] = "/tmp/braxle-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr) << "mkdtemp: " << std::strerror(errno);
        dir_ = pattern;
    }
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(path("ro").c_str(), 0755), 0);
    write_file(path("ro/r.c"), OLD_TEXT);
    write_file(path("ro/r.c.bak"), "older backup");
    ASSERT_EQ(chmod(path("ro/r.c").c_str(), 0644), 0);
    ASSERT_EQ(chmod(path("ro").c_str(), 0555), 0);
    launch unprivileged;
    unprivileged.as_nobody = true;
    run_result result = run_tool(path("ro"), {"r.c"}, unprivileged);
    chmod(path("ro").c_str(), 0755);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, error_output("** error ** can't open new file\n"));
    expect_files("ro/r.c", OLD_TEXT, "older backup", NONE);
}

TEST_F(Faults, UsageAndOpenErrorsTouchNothing) {
    mkdir(path("a_dir").c_str(), 0755);
    mkfifo(path("a_fifo").c_str(), 0644);
    const std::string usage = "usage: braxle FILE\n";
    const std::string too_long_component(300, 'n');
    struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } const cases[] = {
        {{}, 2, "braxle: no file named\n" + usage},
        {{"a.c", "b.c"},
         1,
         "braxle: a.c: can't open: No such file or directory\n"
         "braxle: b.c: can't open: No such file or directory\n"},
        {{"missing.c"}, 1, error_output("** error ** can't open the file <missing.c>\n")},
        {{"a_dir"}, 0, ""},  // a directory with no C source in it
        {{"a_fifo"}, 1, error_output("** error ** can't open the file <a_fifo>\n")},
        {{""}, 1, error_output("** error ** can't open the file <>\n")},
        {{too_long_component},
         1,
         error_output("** error ** can't open the file <" + too_long_component + ">\n")},
        {{"/dev/null"}, 1, error_output("** error ** can't open the file </dev/null>\n")},
        {{"-v", "a_fifo", "a_dir"}, 1, "braxle: a_fifo: can't open: not a regular file\n"},
    };
    for (const auto& c : cases) {
        run_result result = run_tool(dir_, c.args);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err.substr(0, c.err.size()), c.err);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(list_dir(dir_), (std::vector<std::string>{"a_dir", "a_fifo"}));
    }
}

TEST_F(Faults, RefusedSourcesStayByteForByte) {
    const std::string longest(100000, 'x');
    struct {
        std::string content;
        std::string texts;
    } const cases[] = {
        {std::string("a;\nb\0c;\n", 8), "** error ** line 2 holds a NUL byte\n"},
        {"a;\r\n\tb;\r\n" + longest + std::string("\0\r\n", 3),
         "** error ** line 3 holds a NUL byte\n"},
        {"a;\n\nb;\n" + longest + std::string("z\0", 2), "** error ** line 4 holds a NUL byte\n"},
    };
    for (const auto& c : cases) {
        write_file(path("x.c"), c.content);
        write_file(path("x.c.bak"), "old backup");
        run_result result = run_tool(dir_, {"x.c"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, error_output(c.texts));
        expect_files("x.c", c.content, "old backup", NONE);
    }
}

TEST_F(Faults, AwkwardNamesAndLongPaths) {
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
        expect_completed(run_tool(dir_, {name}));
        expect_files(name, NEW_TEXT, OLD_TEXT, NONE);
    }
    // An absolute name works the same.
    run_result result = run_tool("/", {path("with space.c")});
    EXPECT_EQ(result.status, 0);
    expect_files("with space.c", NEW_TEXT, NEW_TEXT, NONE);
}

TEST_F(Faults, PlantedLinksUnderTheTemporaryNameAreNeverWrittenThrough) {
    write_file(path("victim"), "must stay");
    write_file(path("x.c"), OLD_TEXT);
    ASSERT_EQ(symlink(path("victim").c_str(), path("x.c.tmp").c_str()), 0);
    expect_completed(run_tool(dir_, {"x.c"}));
    EXPECT_EQ(read_file(path("victim")), "must stay");
    expect_files("x.c", NEW_TEXT, OLD_TEXT, NONE);

    write_file(path("y.c"), OLD_TEXT);
    ASSERT_EQ(link(path("victim").c_str(), path("y.c.tmp").c_str()), 0);
    expect_completed(run_tool(dir_, {"y.c"}));
    EXPECT_EQ(read_file(path("victim")), "must stay");
    expect_files("y.c", NEW_TEXT, OLD_TEXT, NONE);
}

TEST_F(Faults, SourceLinkedToItsOwnBackupOrTemporaryIsNeverLost) {
    write_file(path("real.c.bak"), OLD_TEXT);
    ASSERT_EQ(symlink("real.c.bak", path("real.c").c_str()), 0);
    run_result result = run_tool(dir_, {"real.c"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, error_output(new_text_kept_message("real.c", "real.c.tmp")));
    expect_files("real.c", OLD_TEXT, OLD_TEXT, NEW_TEXT);

    write_file(path("other.c.tmp"), OLD_TEXT);
    ASSERT_EQ(symlink("other.c.tmp", path("other.c").c_str()), 0);
    result = run_tool(dir_, {"other.c"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, error_output("** error ** can't open new file\n"));
    expect_files("other.c", OLD_TEXT, NONE, OLD_TEXT);
}

TEST_F(Faults, PermissionsAndOwnerAreKept) {
    for (mode_t mode : {0600, 0640, 0755, 0444, 04750}) {
        SCOPED_TRACE(mode);
        write_file(path("p.c"), OLD_TEXT);
        bool can_chown = chown(path("p.c").c_str(), 1234, 5678) == 0;
        chmod(path("p.c").c_str(), mode);  // after the owner, which clears set-ID bits
        expect_completed(run_tool(dir_, {"p.c"}));
        struct stat info;
        ASSERT_EQ(stat(path("p.c").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, mode);
        if (can_chown) {
            EXPECT_EQ(info.st_uid, 1234u);
            EXPECT_EQ(info.st_gid, 5678u);
        }
        expect_files("p.c", NEW_TEXT, OLD_TEXT, NONE);
        // A fresh file next time: only root could write over the 0444 one.
        unlink(path("p.c").c_str());
        unlink(path("p.c.bak").c_str());
    }
}

TEST_F(Faults, ClosedStandardStreamsChangeNothing) {
    // Long enough for the trace to be written while the new text is still being written.
    std::string source = repeat_text("int f()\r\n{\r\n\treturn 0;  \r\n}\r\n", 5000);
    std::string expected = repeat_text("int f()\r\n{\r\n    return 0;\r\n}\r\n", 5000);
    write_file(path("w.c"), source);
    launch closed;
    closed.streams = launch::in_and_out_closed;
    expect_completed(run_tool(dir_, {"w.c"}, closed));
    expect_files("w.c", expected, source, NONE);
}

TEST_F(Faults, TraceWithNoReaderChangesNothing) {
    std::string source = repeat_text(OLD_TEXT, 5000);
    write_file(path("p.c"), source);
    launch piped;
    piped.streams = launch::out_to_closed_pipe;
    expect_completed(run_tool(dir_, {"p.c"}, piped));
    expect_files("p.c", repeat_text(NEW_TEXT, 5000), source, NONE);
}

TEST_F(Faults, TraceReaderQuittingEarlyChangesNothing) {
    // As in `braxle p.c | head -c 10`: the reader takes a few bytes and goes away mid-run.
    std::string source = repeat_text(OLD_TEXT, 50000);
    write_file(path("p.c"), source);
    int trace_pipe[2];
    ASSERT_EQ(pipe(trace_pipe), 0);
    launch piped;
    piped.streams = launch::out_to_given_fd;
    piped.stdout_fd = trace_pipe[1];
    std::string capture_dir = make_scratch_dir();
    pid_t child = start_tool(dir_, {"p.c"}, piped, capture_dir + "/out", capture_dir + "/err");
    close(trace_pipe[1]);
    char first[10];
    EXPECT_EQ(read(trace_pipe[0], first, sizeof first), static_cast<ssize_t>(sizeof first));
    close(trace_pipe[0]);
    int wait_status = 0;
    ASSERT_EQ(waitpid(child, &wait_status, 0), child);
    EXPECT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0);
    EXPECT_EQ(read_file(capture_dir + "/err"), BANNER);
    expect_files("p.c", repeat_text(NEW_TEXT, 50000), source, NONE);
    remove_tree(capture_dir);
}

// A few megabytes of C with everything the indenter acts on.
std::string large_source() {
    return repeat_text(
        "/* block { comment\n   over \"two\" lines } */\nint f(int c)\n{\n\tswitch (c) {\n"
        "\tcase '{': return 1;   \n\tdefault:\n\t\tif (c) {\n\t\t\tputs(\"}\\\"\"); // }\n"
        "\t\t} else {\n\t\t\tc = '}';\n\t\t}\n\t}\n\n\n\treturn c;\n}\n",
        20000);
}

// Waits until the file at `path` holds at least `size` bytes or `child` has ended.
void wait_for_size(const std::string& path, off_t size, pid_t child) {
    struct stat info;
    while (!(stat(path.c_str(), &info) == 0 && info.st_size >= size) &&
           waitpid(child, nullptr, WNOHANG | WNOWAIT) == 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
}

TEST_F(Faults, KilledAtAnyMomentTheTextSurvivesAndTheNextRunCompletes) {
    const std::string source = large_source();
    const std::string new_text = reindent_text(source).output;
    // How long a whole run takes, to spread the kills over it.
    write_file(path("k.c"), source);
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(run_tool(dir_, {"k.c"}).status, 0);
    auto whole_run = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(read_file(path("k.c")) == new_text);

    unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> moment(
        0, std::chrono::duration_cast<std::chrono::microseconds>(whole_run).count() * 5 / 4);
    std::uniform_int_distribution<off_t> written(0, static_cast<off_t>(new_text.size()) * 9 / 10);
    int killed_mid_run = 0;
    const int kills = 40;
    for (int attempt = 0; attempt < kills; ++attempt) {
        write_file(path("k.c"), source);
        unlink(path("k.c.bak").c_str());
        std::string capture_dir = make_scratch_dir();
        pid_t child =
            start_tool(dir_, {"k.c"}, launch(), capture_dir + "/out", capture_dir + "/err");
        // Every other kill comes while the new text is being written, at a random point of it;
        // the others at a random time, which also reaches the end of the run and the renames.
        if (attempt % 2 == 0) {
            wait_for_size(path("k.c.tmp"), written(random), child);
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        }
        kill(child, SIGKILL);
        int wait_status = 0;
        ASSERT_EQ(waitpid(child, &wait_status, 0), child);
        remove_tree(capture_dir);
        if (WIFSIGNALED(wait_status)) {
            ++killed_mid_run;
        }

        // The source name always holds a whole text, old or new, and the old text is under
        // the source name or the backup name.
        text source_now = held("k.c");
        ASSERT_TRUE(source_now == source || source_now == new_text) << "attempt " << attempt;
        EXPECT_TRUE(source_now == source || held("k.c.bak") == source) << "attempt " << attempt;

        SCOPED_TRACE("attempt " + std::to_string(attempt));
        expect_completed(run_tool(dir_, {"k.c"}));
        EXPECT_TRUE(held("k.c") == new_text) << "attempt " << attempt;
        EXPECT_FALSE(entry_exists(path("k.c.tmp"))) << "attempt " << attempt;
    }
    EXPECT_GE(killed_mid_run, kills / 2) << "too few kills landed before the run ended";
}

}  // namespace
