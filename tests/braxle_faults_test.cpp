// Fault tests of the built tool: whatever goes wrong during a run (bad bytes, a full disk, a file
// size limit, a blocked or refused rename, a planted link, a closed or broken standard output,
// a kill at any moment), the text the user had is still there afterwards under the source name
// or the backup name, and the exit status and the message say what happened.
#include <acl/libacl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/acl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "runs/formatter/batch_size.h"
#include "runs/output/spool.h"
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

    // Makes the scratch directory one the user "nobody" can reach, when the tests run as root
    // (runs with `as_nobody` are made as nobody then): under /tmp, since root's TMPDIR may be
    // closed to nobody (libpam-tmpdir makes one of mode 0700), and open to all.
    void use_dir_for_nobody() {
        if (geteuid() == 0) {
            remove_tree(dir_);
            char pattern[] = "/tmp/braxle-test-XXXXXX";
            ASSERT_NE(mkdtemp(pattern), nullptr) << "mkdtemp: " << std::strerror(errno);
            dir_ = pattern;
        }
        ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    }

    // Gives the scratch directory and everything in it to nobody, when the tests run as root.
    void give_to_nobody() {
        if (geteuid() != 0) {
            return;
        }
        ASSERT_EQ(lchown(dir_.c_str(), NOBODY_UID, NOBODY_GID), 0) << std::strerror(errno);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_)) {
            ASSERT_EQ(lchown(entry.path().c_str(), NOBODY_UID, NOBODY_GID), 0)
                << entry.path() << ": " << std::strerror(errno);
        }
    }

    // Every file of `names` re-indented, with its old text as its backup and no temporary.
    void expect_reindented(const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            expect_files(name, NEW_TEXT, OLD_TEXT, NONE);
        }
    }

    std::string dir_;
    bool mounted_ = false;
};

// Whether the tool can run under a limit on its address space: AddressSanitizer and
// ThreadSanitizer reserve terabytes of shadow memory at start.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool ADDRESS_SPACE_CAN_BE_LIMITED = false;
#else
constexpr bool ADDRESS_SPACE_CAN_BE_LIMITED = true;
#endif

constexpr rlim_t MEGABYTE = 1 << 20;

// `count` files that need re-indenting, spread over three directories under `root` in `dir`;
// gives their names, relative to `dir`.
std::vector<std::string> write_tree(const std::string& dir, const std::string& root, int count) {
    std::vector<std::string> names;
    for (const char* sub : {"/one", "/two", "/two/three"}) {
        std::filesystem::create_directories(dir + "/" + root + sub);
    }
    for (int file = 0; file < count; ++file) {
        const char* sub = file % 3 == 0 ? "/one/" : file % 3 == 1 ? "/two/" : "/two/three/";
        names.push_back(root + sub + "f" + std::to_string(file) + ".c");
        write_file(dir + "/" + names.back(), OLD_TEXT);
    }
    return names;
}

// The temporaries (names ending in .tmp) anywhere below `dir`.
std::vector<std::string> temporaries_below(const std::string& dir) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (entry.path().extension() == ".tmp") {
            found.push_back(entry.path());
        }
    }
    return found;
}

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

// With `ulimit -n 64`, a tree of many files is still done whole: the batches are made small
// enough for the descriptors each file holds.
TEST_F(Faults, LowDescriptorLimitStillReindentsEveryFile) {
    ASSERT_EQ(mkdir(path("many").c_str(), 0755), 0);
    std::vector<std::string> names;
    for (int file = 0; file < 100; ++file) {
        names.push_back("many/f" + std::to_string(file) + ".c");
        write_file(path(names.back()), OLD_TEXT);
    }
    launch limited;
    limited.descriptor_limit = 64;
    run_result result = run_tool(dir_, {"many"}, limited);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    for (const std::string& name : names) {
        expect_files(name, NEW_TEXT, OLD_TEXT, NONE);
    }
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
    // read but not write (any other user makes it as itself).
    use_dir_for_nobody();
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

// The forms that print their result (the list, the diff, the settings, the guessed style) say
// so when standard output was closed or is full, with status 2, rather than succeed with nothing
// printed; a list with nothing to print needs no standard output.
TEST_F(Faults, FormsThatPrintFailWhenStandardOutputCannotTakeIt) {
    write_file(path("a.c"), OLD_TEXT);
    write_file(path("ok.c"), NEW_TEXT);
    const std::string closed = "braxle: can't write to standard output: Bad file descriptor\n";
    const std::string full = "braxle: can't write to standard output: No space left on device\n";
    struct {
        std::vector<std::string> args;
        int status;
    } const cases[] = {
        {{"--check", "a.c"}, 2},       {{"--diff", "a.c"}, 2},   {{"--print-settings", "a.c"}, 2},
        {{"--guess-style", "a.c"}, 2}, {{"--check", "ok.c"}, 0},
    };
    for (const auto& c : cases) {
        for (bool to_full : {false, true}) {
            SCOPED_TRACE(c.args[0] + " " + c.args[1] + (to_full ? ", full" : ", closed"));
            launch setup;
            setup.streams = to_full ? launch::out_to_given_fd : launch::out_closed;
            setup.stdout_fd = to_full ? open("/dev/full", O_WRONLY) : -1;
            run_result result = run_tool(dir_, c.args, setup);
            if (setup.stdout_fd >= 0) {
                close(setup.stdout_fd);
            }
            EXPECT_EQ(result.status, c.status);
            EXPECT_EQ(result.err, c.status == 0 ? "" : to_full ? full : closed);
            EXPECT_EQ(read_file(path("a.c")), OLD_TEXT);
        }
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

// With standard error closed at the start (`2>&-`), the message for a missing file goes nowhere
// and takes nothing else with it: the diff printed is byte for byte the one printed with standard
// error open, the part of it held in the spill file included. That part is spilled while a
// file's diff is being made (past SPOOL_HELD_BYTES), or, for diffs below that, once the diffs
// the batch holds pass BATCH_HELD_BYTES, after the file's source is closed: then nothing but
// the spill file could take a descriptor left free. The files are named one by one (a walked
// directory's descriptor would be opened first) and handled one at a time, so that the files
// take their descriptors in order.
TEST_F(Faults, ClosedStandardErrorLeavesTheSpilledDiffWhole) {
    write_file(path("big.c"), "int f(void)\n{\n" + repeat_text("\tx;\n", 40000) + "}\n");
    std::vector<std::string> many;
    for (int file = 0; file < 20; ++file) {
        many.push_back("f" + std::to_string(file) + ".c");
        write_file(path(many.back()), "int f(void)\n{\n" + repeat_text("\tx;\n", 17000) + "}\n");
    }
    std::vector<std::string> missing_first_of_many{"missing.c"};
    missing_first_of_many.insert(missing_first_of_many.end(), many.begin(), many.end());
    std::vector<std::string> missing_among_many{many[0], "missing.c"};
    missing_among_many.insert(missing_among_many.end(), many.begin() + 1, many.end());
    const std::string missing = "braxle: missing.c: can't open: No such file or directory\n";
    struct {
        const char* name;
        std::vector<std::string> operands;
        std::size_t spilled_past;  // the diff is longer: some of it was spilled
    } const cases[] = {
        {"missing first, one large diff", {"missing.c", "big.c"}, SPOOL_HELD_BYTES},
        {"missing last, one large diff", {"big.c", "missing.c"}, SPOOL_HELD_BYTES},
        {"missing first, many diffs", missing_first_of_many, BATCH_HELD_BYTES},
        {"missing second, many diffs", missing_among_many, BATCH_HELD_BYTES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"--diff", "-j", "1"};
        args.insert(args.end(), c.operands.begin(), c.operands.end());
        const run_result open_err = run_tool(dir_, args);
        EXPECT_EQ(open_err.status, 2);
        EXPECT_EQ(open_err.err, missing);
        EXPECT_GT(open_err.out.size(), c.spilled_past);
        launch closed;
        closed.streams = launch::err_closed;
        const run_result closed_err = run_tool(dir_, args, closed);
        EXPECT_EQ(closed_err.status, 2);
        EXPECT_EQ(closed_err.err, "");
        EXPECT_TRUE(closed_err.out == open_err.out)
            << "the diffs differ from byte "
            << std::mismatch(closed_err.out.begin(), closed_err.out.end(), open_err.out.begin(),
                             open_err.out.end())
                       .first -
                   closed_err.out.begin();
    }
}

// The filter has nothing to read from a standard input that was closed, and nowhere to put its
// text when standard output was: each is a failure with a message, never a silent success.
TEST_F(Faults, FilterWithAClosedStreamFails) {
    write_file(path("a.c"), OLD_TEXT);
    const std::string no_input =
        "braxle: <stdin>: can't read: Bad file descriptor; nothing is written\n";
    const std::string no_output = "braxle: can't write to standard output: Bad file descriptor\n";
    struct {
        const char* name;
        std::vector<std::string> args;
        launch::stream_setup streams;
        int status;
        std::string err;
    } const cases[] = {
        {"input closed", {"-"}, launch::in_closed, 1, no_input},
        {"input closed, check", {"--check", "-"}, launch::in_closed, 2, no_input},
        {"input closed, diff", {"--diff", "-"}, launch::in_closed, 2, no_input},
        {"output closed", {"-"}, launch::out_closed, 1, no_output},
        {"output closed, check", {"-c", "-"}, launch::out_closed, 2, no_output},
        {"output closed, diff", {"-d", "-"}, launch::out_closed, 2, no_output},
        {"both closed", {"-"}, launch::in_and_out_closed, 1, no_input + no_output},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        launch setup;
        setup.streams = c.streams;
        setup.stdin_fd = open(path("a.c").c_str(), O_RDONLY);
        run_result result = run_tool(dir_, c.args, setup);
        close(setup.stdin_fd);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(list_dir(dir_), std::vector<std::string>{"a.c"});
        EXPECT_EQ(read_file(path("a.c")), OLD_TEXT);
    }
}

// A text is refused for a zero byte as soon as the byte is read: neither an endless input nor a
// file far larger than the memory the run may take is read on. (A sanitized build maps far more
// address space than it uses, so there its peak memory alone is checked.)
TEST_F(Faults, ZeroBytesAreRefusedWithoutReadingOn) {
    const off_t file_size = off_t{1} << 30;
    const rlim_t memory_limit = rlim_t{256} << 20;
    int fd = open(path("zeros.c").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(ftruncate(fd, file_size), 0);  // sparse: it reads as zero bytes
    close(fd);
    const std::string file_refused =
        "braxle: zeros.c:1: holds a NUL byte; the file is left as it is\n";
    const std::string input_refused = "braxle: <stdin>:1: holds a NUL byte; nothing is written\n";
    struct {
        std::vector<std::string> args;
        bool endless_input;  // standard input is /dev/zero
        int status;
        std::string err;
    } const cases[] = {
        {{"zeros.c"}, false, 1, error_output("** error ** line 1 holds a NUL byte\n")},
        {{"--no-backup", "zeros.c"}, false, 1, file_refused},
        {{"--check", "zeros.c"}, false, 2, file_refused},
        {{"--diff", "zeros.c"}, false, 2, file_refused},
        {{"-"}, true, 1, input_refused},
        {{"--check", "-"}, true, 2, input_refused},
        {{"--diff", "-"}, true, 2, input_refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        launch setup;
        if (!SANITIZED_BUILD) {
            setup.address_space_limit = memory_limit;
        }
        setup.stdin_fd = c.endless_input ? open("/dev/zero", O_RDONLY) : -1;
        run_result result = run_tool(dir_, c.args, setup);
        if (setup.stdin_fd >= 0) {
            close(setup.stdin_fd);
        }
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "");
        EXPECT_LT(result.peak_kib, static_cast<long>(memory_limit / 1024));
        EXPECT_EQ(list_dir(dir_), std::vector<std::string>{"zeros.c"});
    }
    struct stat info;
    ASSERT_EQ(stat(path("zeros.c").c_str(), &info), 0);
    EXPECT_EQ(info.st_size, file_size);
}

// Whether a run that `setup` and `args` ended by `signal` died in the dynamic loader, before the
// tool ran: this glibc's loader, a few KiB above the limits at which it says it cannot map a
// library, dies by SIGSEGV while it sets up thread-local storage (it does not check an
// allocation there). Run again with the loader reporting, such a run ends the same way without
// the loader handing control to the tool.
bool died_in_loader(const std::string& cwd, const std::vector<std::string>& args, launch setup,
                    int signal) {
    setup.loader_trace = true;
    const run_result again = run_tool(cwd, args, setup);
    return again.signal == signal && again.err.find("transferring control:") == std::string::npos;
}

// Under the tightest limits on memory a run either cannot start at all (the loader says so, or
// itself dies before the tool runs) or ends with a message and its status; never by abort, even
// where too little is left to throw the error for running out. Each file holds its old or its new
// text. (A sanitized build cannot run under such limits.) The limits are swept in steps of 96 KiB
// from 1 to 6 MiB, and then in steps of 12 KiB wherever two steps apart the runs end differently:
// near the edges where the loader gives up, where memory runs out in the run, and where it
// suffices, the outcome turns on a few KiB.
TEST_F(Faults, TightMemoryLimitsEndInAMessageNeverAnAbort) {
    if (SANITIZED_BUILD) {
        GTEST_SKIP() << "a sanitized build maps far more address space than the limits here";
    }
    const std::vector<std::vector<std::string>> forms = {
        {"a.c"}, {"a.c", "b.c"}, {"--check", "a.c"}};
    // Runs `args` under `limit` and checks it; gives how it ended: the loader gave up (-1), or the
    // run's status with a message or without one.
    auto run_under = [&](rlim_t limit, const std::vector<std::string>& args) {
        SCOPED_TRACE("limit " + std::to_string(limit >> 10) + " KiB, " + args[0]);
        write_file(path("a.c"), OLD_TEXT);
        write_file(path("b.c"), OLD_TEXT);
        launch setup;
        setup.address_space_limit = limit;
        run_result result = run_tool(dir_, args, setup);
        // An exit with one of the run's statuses, or 127 when the loader gave up; never a
        // signal, but for the loader's own.
        const bool loader_died =
            result.signal != 0 && died_in_loader(dir_, args, setup, result.signal);
        EXPECT_TRUE((result.status >= 0 && (result.status <= 2 || result.status == 127)) ||
                    loader_died)
            << result.status << " (signal " << result.signal << "): " << result.err;
        for (const char* name : {"a.c", "b.c"}) {
            const std::string text = read_file(path(name));
            EXPECT_TRUE(text == OLD_TEXT || text == NEW_TEXT) << name;
        }
        for (const char* name : {"a.c.bak", "b.c.bak", "a.c.tmp", "b.c.tmp"}) {
            remove_tree(path(name));
        }
        if (loader_died || result.status == 127) {
            return -1;
        }
        return result.status * 2 + (result.err.empty() ? 0 : 1);
    };
    constexpr rlim_t FINE = 12 << 10, COARSE = 8 * FINE;
    constexpr rlim_t LOWEST = rlim_t{1} << 20, HIGHEST = rlim_t{6} << 20;
    for (const auto& args : forms) {
        int before = run_under(LOWEST, args);
        int edges = 0;
        for (rlim_t limit = LOWEST + COARSE; limit <= HIGHEST; limit += COARSE) {
            const int outcome = run_under(limit, args);
            if (outcome != before) {
                ++edges;
                for (rlim_t fine = limit - COARSE + FINE; fine < limit; fine += FINE) {
                    run_under(fine, args);
                }
            }
            before = outcome;
        }
        // From a limit the loader cannot start under to one the run completes under.
        EXPECT_GT(edges, 0) << args[0];
    }
}

// Memory grows with the longest line, not the file: every form of the run over a file of 64
// million newlines (every line dropped, so that the diff is one hunk of twice the file's size)
// peaks far below the file's size. (A sanitized build takes some 25 MB more for itself.)
TEST_F(Faults, MemoryDoesNotGrowWithTheFile) {
    const std::size_t file_size = std::size_t{64} << 20;
    const long peak_bound_kib = (SANITIZED_BUILD ? 48 : 16) << 10;
    // Written a block at a time: a run's peak memory counts what this process held when it
    // started the run.
    auto write_repeated = [&](const std::string& name, const std::string& line) {
        const std::string block = repeat_text(line, static_cast<int>((1u << 20) / line.size()));
        std::ofstream file(path(name), std::ios::binary);
        for (std::size_t written = 0; written < file_size; written += block.size()) {
            file << block;
        }
    };
    ASSERT_EQ(mkdir(path("tree").c_str(), 0755), 0);
    write_repeated("lines.c", "\n");
    write_repeated("tree/lines.c", "\n");
    write_repeated("tidy.c", "x;\n");  // needs no change: the filter prints all of it
    int nowhere = open("/dev/null", O_WRONLY);
    struct {
        const char* name;
        std::vector<std::string> args;
        const char* input;  // standard input, or nullptr
        int status;
    } const cases[] = {
        {"rewrite", {"--no-backup", "tree"}, nullptr, 0},  // the file becomes empty
        {"check", {"--check", "lines.c"}, nullptr, 1},     // the text would change
        {"diff", {"--diff", "lines.c"}, nullptr, 1},       // one hunk of 128 MB
        {"filter", {"-"}, "lines.c", 0},                   // nothing to print
        {"filter, check", {"--check", "-"}, "lines.c", 1},
        {"filter of a text kept", {"-"}, "tidy.c", 0},  // all 64 MB held till the end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        launch setup;
        setup.streams = launch::out_to_given_fd;
        setup.stdout_fd = nowhere;
        setup.stdin_fd = c.input != nullptr ? open(path(c.input).c_str(), O_RDONLY) : -1;
        run_result result = run_tool(dir_, c.args, setup);
        if (setup.stdin_fd >= 0) {
            close(setup.stdin_fd);
        }
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_LT(result.peak_kib, peak_bound_kib);
    }
    close(nowhere);
    EXPECT_EQ(read_file(path("tree/lines.c")), "");
}

TEST_F(Faults, TraceWithNoReaderChangesNothing) {
    std::string source = repeat_text(OLD_TEXT, 5000);
    write_file(path("p.c"), source);
    launch piped;
    piped.streams = launch::out_to_closed_pipe;
    expect_completed(run_tool(dir_, {"p.c"}, piped));
    expect_files("p.c", repeat_text(NEW_TEXT, 5000), source, NONE);
}

// Runs the tool with `args` in the test's directory, its standard output a pipe whose reader
// takes `bytes` bytes and goes away mid-run, as `| head -c N` does; gives the exit status (-1
// when it did not exit) and puts what it wrote on standard error in `err`.
int run_with_reader_quitting_after(const std::string& dir, const std::vector<std::string>& args,
                                   std::size_t bytes, std::string* err) {
    int out_pipe[2];
    EXPECT_EQ(pipe(out_pipe), 0);
    launch piped;
    piped.streams = launch::out_to_given_fd;
    piped.stdout_fd = out_pipe[1];
    std::string capture_dir = make_scratch_dir();
    pid_t child = start_tool(dir, args, piped, capture_dir + "/out", capture_dir + "/err");
    close(out_pipe[1]);
    std::string taken(bytes, '\0');
    EXPECT_EQ(read(out_pipe[0], taken.data(), bytes), static_cast<ssize_t>(bytes));
    close(out_pipe[0]);
    int wait_status = 0;
    EXPECT_TRUE(wait_within(child, &wait_status, RUN_TIME_LIMIT));
    *err = read_file(capture_dir + "/err");
    remove_tree(capture_dir);
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
}

TEST_F(Faults, TraceReaderQuittingEarlyChangesNothing) {
    // As in `braxle p.c | head -c 10`: the reader takes a few bytes and goes away mid-run.
    std::string source = repeat_text(OLD_TEXT, 50000);
    write_file(path("p.c"), source);
    std::string err;
    EXPECT_EQ(run_with_reader_quitting_after(dir_, {"p.c"}, 10, &err), 0);
    EXPECT_EQ(err, BANNER);
    expect_files("p.c", repeat_text(NEW_TEXT, 50000), source, NONE);
}

// As in `braxle --diff p.c | head -c 1`: the reader has what it wanted, the run still says
// that a change was found, and the broken pipe is no failure to tell of.
TEST_F(Faults, DiffReaderQuittingEarlyIsNoFailure) {
    std::string source = repeat_text(OLD_TEXT, 5000);  // its diff is some 200 KB, past a pipe's
    write_file(path("p.c"), source);
    std::string err;
    EXPECT_EQ(run_with_reader_quitting_after(dir_, {"--diff", "p.c"}, 1, &err), 1);
    EXPECT_EQ(err, "");
    expect_files("p.c", source, NONE, NONE);
}

// A few megabytes of C with everything the indenter acts on.
std::string large_source() {
    return repeat_text(
        "/* block { comment\n   over \"two\" lines } */\nint f(int c)\n{\n\tswitch (c) {\n"
        "\tcase '{': return 1;   \n\tdefault:\n\t\tif (c) {\n\t\t\tputs(\"}\\\"\"); // }\n"
        "\t\t} else {\n\t\t\tc = '}';\n\t\t}\n\t}\n\n\n\treturn c;\n}\n",
        20000);
}

// Whether `child` has not ended yet; an ended child is left to be waited for. (waitpid takes no
// WNOWAIT: it fails with EINVAL, so the question goes through waitid.)
bool still_running(pid_t child) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

// Waits until the file at `path` holds at least `size` bytes (with 0, until it exists), `child`
// has ended, or a run's time limit has passed.
void wait_for_size(const std::string& path, off_t size, pid_t child) {
    struct stat info;
    auto deadline = std::chrono::steady_clock::now() + RUN_TIME_LIMIT;
    while (!(stat(path.c_str(), &info) == 0 && info.st_size >= size) && still_running(child) &&
           std::chrono::steady_clock::now() < deadline) {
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

// A run whose trace nobody reads stops once the pipe is full, in the middle of the file: what
// the tests below do to the file then happens during the run. Standard output is the write end
// of `pipe_fds`; the caller drains the read end.
pid_t start_stalled_run(const std::string& cwd, const std::vector<std::string>& args,
                        int pipe_fds[2], const std::string& capture_dir,
                        const launch& setup = launch()) {
    if (pipe(pipe_fds) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
    }
    launch stalled = setup;
    stalled.streams = launch::out_to_given_fd;
    stalled.stdout_fd = pipe_fds[1];
    pid_t child = start_tool(cwd, args, stalled, capture_dir + "/out", capture_dir + "/err");
    close(pipe_fds[1]);
    // Its temporary file exists once it has started on the text; then the pipe fills.
    wait_for_size(cwd + "/" + args.back() + ".tmp", 0, child);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return child;
}

// Reads the pipe to its end, so that a stalled run goes on, and gives the child's wait status.
int drain_and_wait(int read_fd, pid_t child) {
    char buffer[65536];
    while (read(read_fd, buffer, sizeof buffer) > 0) {
    }
    close(read_fd);
    int wait_status = 0;
    wait_within(child, &wait_status, RUN_TIME_LIMIT);
    return wait_status;
}

// Many lines, so that the trace fills a pipe long before the end of the file.
std::string traced_source() {
    return repeat_text("{\n\tx = 1;\n}\n", 40000);
}

// Two runs on the same file started together take turns: the file ends re-indented, neither
// run fails, and the original text is never lost. (The classic run always keeps the text it
// found, so after two of them the backup may hold the first run's result; the formatter run
// leaves a file that needs no change alone, so the original stays under the backup name.)
TEST_F(Faults, TwoRunsOnTheSameFileTakeTurns) {
    const std::string source = traced_source();
    const std::string new_text = reindent_text(source).output;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"f.c"}, std::vector<std::string>{"--verbose", "f.c"}}) {
        bool classic = args.size() == 1;
        for (int pair = 0; pair < 10; ++pair) {
            SCOPED_TRACE((classic ? "classic, pair " : "formatter, pair ") + std::to_string(pair));
            write_file(path("f.c"), source);
            unlink(path("f.c.bak").c_str());
            std::string capture[2] = {make_scratch_dir(), make_scratch_dir()};
            pid_t children[2];
            for (int run = 0; run < 2; ++run) {
                children[run] =
                    start_tool(dir_, args, launch(), capture[run] + "/out", capture[run] + "/err");
            }
            std::string verbose_lines;
            for (int run = 0; run < 2; ++run) {
                int wait_status = 0;
                ASSERT_TRUE(wait_within(children[run], &wait_status, RUN_TIME_LIMIT));
                EXPECT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0);
                std::string err = read_file(capture[run] + "/err");
                if (classic) {
                    EXPECT_EQ(err, BANNER);
                } else {
                    verbose_lines += err;
                }
                remove_tree(capture[run]);
            }
            EXPECT_TRUE(held("f.c") == new_text);
            EXPECT_FALSE(entry_exists(path("f.c.tmp")));
            if (classic) {
                EXPECT_TRUE(held("f.c.bak") == source || held("f.c.bak") == new_text);
            } else {
                EXPECT_TRUE(held("f.c.bak") == source);
                EXPECT_EQ(verbose_lines, "f.c\n");  // only one of them had anything to do
            }
        }
    }
}

// An editor that saves while a run reads the file, by rename or in place: the edit is kept,
// nothing else changes, and the run says so.
TEST_F(Faults, EditSavedDuringARunIsKept) {
    const std::string source = traced_source();
    const std::string edited = "int edited;\n";
    for (bool by_rename : {true, false}) {
        SCOPED_TRACE(by_rename ? "saved by rename" : "saved in place");
        write_file(path("e.c"), source);
        write_file(path("e.c.bak"), "older backup");
        std::string capture = make_scratch_dir();
        int trace_pipe[2];
        pid_t child = start_stalled_run(dir_, {"e.c"}, trace_pipe, capture);
        if (by_rename) {
            write_file(path("e.c.new"), edited);
            ASSERT_EQ(rename(path("e.c.new").c_str(), path("e.c").c_str()), 0);
        } else {
            write_file(path("e.c"), edited);
        }
        int wait_status = drain_and_wait(trace_pipe[0], child);
        EXPECT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 1);
        EXPECT_EQ(read_file(capture + "/err"),
                  error_output("** error ** <e.c> changed during the run and is left as it is\n"));
        expect_files("e.c", edited, "older backup", NONE);
        remove_tree(capture);
    }
}

// `braxle f.c >> f.c` (or 2>> f.c) would read what it writes until the disk is full: refused
// before anything is created, and nothing is written into the file.
TEST_F(Faults, StandardStreamsThatAreTheSourceAreRefused) {
    for (int stream : {1, 2}) {
        SCOPED_TRACE(stream == 1 ? "standard output" : "standard error");
        write_file(path("s.c"), OLD_TEXT);
        int append = open(path("s.c").c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(append, 0);
        launch into_source;
        if (stream == 1) {
            into_source.streams = launch::out_to_given_fd;
            into_source.stdout_fd = append;
        } else {
            into_source.stderr_fd = append;
        }
        run_result result = run_tool(dir_, {"s.c"}, into_source);
        close(append);
        EXPECT_EQ(result.status, 1);
        if (stream == 1) {
            EXPECT_EQ(result.err,
                      error_output("** error ** standard output is the file <s.c> itself\n"));
        } else {
            // The messages go where they cannot change the file.
            EXPECT_EQ(result.out,
                      error_output("** error ** standard error is the file <s.c> itself\n"));
        }
        expect_files("s.c", OLD_TEXT, NONE, NONE);
    }
}

// The new file gives nobody access the old one did not give: its ACL and extended attributes
// are copied.
TEST_F(Faults, AclAndExtendedAttributesAreKept) {
    write_file(path("a.c"), OLD_TEXT);
    ASSERT_EQ(chmod(path("a.c").c_str(), 0644), 0);
    acl_t denied = acl_from_text("u::rw-,u:nobody:---,g::r--,m::r--,o::r--");
    ASSERT_NE(denied, nullptr);
    if (acl_set_file(path("a.c").c_str(), ACL_TYPE_ACCESS, denied) != 0) {
        acl_free(denied);
        GTEST_SKIP() << "this file system takes no ACLs: " << std::strerror(errno);
    }
    acl_free(denied);
    ASSERT_EQ(setxattr(path("a.c").c_str(), "user.braxle-test", "kept", 4, 0), 0)
        << std::strerror(errno);

    run_result result = run_tool(dir_, {"a.c"});
    expect_completed(result);
    EXPECT_EQ(read_file(path("a.c")), NEW_TEXT);
    acl_t kept = acl_get_file(path("a.c").c_str(), ACL_TYPE_ACCESS);
    ASSERT_NE(kept, nullptr);
    char* text = acl_to_any_text(kept, nullptr, ',', 0);
    EXPECT_STREQ(text, "user::rw-,user:nobody:---,group::r--,mask::r--,other::r--");
    acl_free(text);
    acl_free(kept);
    char value[16] = {};
    EXPECT_EQ(getxattr(path("a.c").c_str(), "user.braxle-test", value, sizeof value), 4);
    EXPECT_STREQ(value, "kept");
}

// The owner of a file in a group they are not in gets it back without the group's access: the
// new file cannot be given that group, and no other group gains anything.
TEST_F(Faults, GroupThatCannotBeKeptGetsNoAccess) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to give a file of nobody's to a group nobody is not in";
    }
    ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
    write_file(path("g.c"), OLD_TEXT);
    ASSERT_EQ(chown(path("g.c").c_str(), NOBODY_UID, 0), 0);
    ASSERT_EQ(chmod(path("g.c").c_str(), 0660), 0);
    launch unprivileged;
    unprivileged.as_nobody = true;
    run_result result = run_tool(dir_, {"g.c"}, unprivileged);
    expect_completed(result);
    struct stat info;
    ASSERT_EQ(stat(path("g.c").c_str(), &info), 0);
    EXPECT_EQ(read_file(path("g.c")), NEW_TEXT);
    EXPECT_NE(info.st_gid, 0u);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// An ordinary user's own set-user-ID file keeps its mode: the kernel clears the bit when anyone
// but root writes the file, so the run sets it again on the new file before it takes the
// file's place. Root makes the run as nobody, on nobody's file; any other user as itself.
TEST_F(Faults, SetUserIdFileOfAnOrdinaryUserKeepsItsMode) {
    if (geteuid() == 0) {
        ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
    }
    // Two formatter runs, then the classic run.
    const std::vector<std::string> arg_lists[] = {{"--no-backup", "s.c"}, {"s.c", "t.c"}, {"s.c"}};
    for (const std::vector<std::string>& args : arg_lists) {
        std::string command_line = "braxle";
        for (const std::string& arg : args) {
            command_line += " " + arg;
        }
        SCOPED_TRACE(command_line);
        for (const char* name : {"s.c", "t.c"}) {
            unlink(path(name).c_str());
            unlink(path(name + std::string(".bak")).c_str());
            write_file(path(name), OLD_TEXT);
            if (geteuid() == 0) {
                ASSERT_EQ(chown(path(name).c_str(), NOBODY_UID, NOBODY_GID), 0);
            }
            ASSERT_EQ(chmod(path(name).c_str(), 04755), 0);
        }
        launch unprivileged;
        unprivileged.as_nobody = true;
        run_result result = run_tool(dir_, args, unprivileged);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, args.size() == 1 ? BANNER : "");
        for (const std::string& name : args) {
            if (name.back() == 'c') {
                struct stat info;
                ASSERT_EQ(stat(path(name).c_str(), &info), 0);
                EXPECT_EQ(info.st_mode & 07777, 04755u) << name;
                EXPECT_EQ(read_file(path(name)), NEW_TEXT) << name;
            }
        }
    }
}

// How the interrupts reach a formatter run: through the thread it starts for them, or, where it
// can start no thread at all (a limit on processes), through a handler. (The classic run, which
// does its work on one thread, takes them through a handler either way.)
struct interrupt_setup {
    const char* name;
    launch setup;
};

std::vector<interrupt_setup> interrupt_setups() {
    launch no_thread;
    no_thread.as_nobody = true;
    no_thread.process_limit = 1;
    return {{"with a thread for the interrupts", launch()},
            {"without a thread for the interrupts", no_thread}};
}

// Ctrl-C, SIGTERM or SIGHUP in the middle of a run: the temporary file goes, the source stays,
// and the process ends by the signal.
TEST_F(Faults, InterruptedRunRemovesItsTemporary) {
    use_dir_for_nobody();
    const std::string source = traced_source();
    for (const interrupt_setup& interrupts : interrupt_setups()) {
        SCOPED_TRACE(interrupts.name);
        for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(strsignal(signal_number));
            write_file(path("i.c"), source);
            give_to_nobody();
            std::string capture = make_scratch_dir();
            int trace_pipe[2];
            pid_t child = start_stalled_run(dir_, {"i.c"}, trace_pipe, capture, interrupts.setup);
            ASSERT_TRUE(entry_exists(path("i.c.tmp"))) << read_file(capture + "/err");
            kill(child, signal_number);
            // The trace is not read on: the run cannot end but by the signal.
            int wait_status = 0;
            EXPECT_TRUE(wait_within(child, &wait_status, RUN_TIME_LIMIT));
            close(trace_pipe[0]);
            EXPECT_TRUE(WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == signal_number);
            expect_files("i.c", source, NONE, NONE);
            remove_tree(capture);
        }
    }
}

// A signal at any moment of a tree run: no temporary is left, whatever the run was doing
// (creating temporaries on several threads, renaming them), every file holds its old or its
// new text, and a backup only ever the old one.
TEST_F(Faults, InterruptedTreeRunsLeaveNoTemporary) {
    use_dir_for_nobody();
    const std::string new_text = reindent_text(OLD_TEXT).output;
    unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    for (const interrupt_setup& interrupts : interrupt_setups()) {
        SCOPED_TRACE(interrupts.name);
        // A new tree each round (rewriting or removing the last one waits for the disk).
        int trees = 0;
        std::string tree;
        auto fresh_tree = [&] {
            tree = "tree" + std::to_string(trees++);
            std::vector<std::string> names = write_tree(dir_, tree, 400);
            give_to_nobody();
            return names;
        };
        // How long a whole run takes, to spread the signals over it.
        fresh_tree();
        auto started = std::chrono::steady_clock::now();
        ASSERT_EQ(run_tool(dir_, {tree}, interrupts.setup).status, 0);
        auto whole_run = std::chrono::steady_clock::now() - started;
        std::uniform_int_distribution<long> moment(
            0, std::chrono::duration_cast<std::chrono::microseconds>(whole_run).count());
        // A run without threads syncs one file at a time: fewer rounds keep the time bounded.
        const int rounds = interrupts.setup.process_limit ? 2 : 8;
        for (int round = 0; round < rounds; ++round) {
            for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
                SCOPED_TRACE("round " + std::to_string(round) + ", " + strsignal(signal_number));
                std::vector<std::string> names = fresh_tree();
                std::string capture = make_scratch_dir();
                pid_t child =
                    start_tool(dir_, {tree}, interrupts.setup, capture + "/out", capture + "/err");
                std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
                kill(child, signal_number);
                int wait_status = 0;
                ASSERT_TRUE(wait_within(child, &wait_status, RUN_TIME_LIMIT));
                EXPECT_TRUE((WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == signal_number) ||
                            (WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0))
                    << read_file(capture + "/err");
                remove_tree(capture);
                EXPECT_EQ(temporaries_below(path(tree)), std::vector<std::string>{});
                for (const std::string& name : names) {
                    text now = held(name);
                    ASSERT_TRUE(now == OLD_TEXT || now == new_text) << name;
                    text backup = held(name + ".bak");
                    ASSERT_TRUE(backup == NONE || backup == OLD_TEXT) << name;
                }
            }
        }
    }
}

// Where no thread can be started (a limit on processes; an address space too small for a
// thread's stack) or only a few can (a tight address space), the run goes on with the threads
// it has: every file re-indented, no temporary left.
TEST_F(Faults, RunsGoOnWithoutTheThreadsTheyCannotStart) {
    use_dir_for_nobody();
    launch no_processes;
    no_processes.as_nobody = true;
    no_processes.process_limit = 1;
    launch stacks_that_do_not_fit;
    stacks_that_do_not_fit.stack_limit = 1024 * MEGABYTE;
    stacks_that_do_not_fit.address_space_limit = 512 * MEGABYTE;
    launch tight_address_space;
    tight_address_space.address_space_limit = 200 * MEGABYTE;
    const struct {
        const char* name;
        launch setup;
    } cases[] = {
        {"no process to be had", no_processes},
        {"no stack to be had", stacks_that_do_not_fit},
        {"a tight address space", tight_address_space},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.setup.address_space_limit && !ADDRESS_SPACE_CAN_BE_LIMITED) {
            continue;  // the sanitizers' shadow memory does not fit in any such limit
        }
        for (bool tree : {false, true}) {
            SCOPED_TRACE(tree ? "a tree" : "two files, one job");
            remove_tree(path("tree"));
            std::vector<std::string> names = write_tree(dir_, "tree", tree ? 200 : 2);
            give_to_nobody();
            std::vector<std::string> args{"tree"};
            if (!tree) {
                args = {"-j", "1", names[0], names[1]};
            }
            run_result result = run_tool(dir_, args, c.setup);
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.err, "");
            expect_reindented(names);
        }
    }
}

// A file that needs more memory than the run can have fails alone, with its message: it is left
// as it is, without a temporary or a backup, and the other files go on. The file: lines that
// change (so that its temporary is made and written), then one line of 64 MB, which the run
// can read but not also copy to re-indent it.
TEST_F(Faults, MemoryThatRunsOutFailsOnlyItsFile) {
    if (!ADDRESS_SPACE_CAN_BE_LIMITED) {
        GTEST_SKIP() << "the sanitizers' shadow memory does not fit under a limit on the "
                        "address space";
    }
    const std::string big = repeat_text("\tx;\n", 250000) + std::string(64 << 20, 'y');
    std::filesystem::create_directories(path("tree"));
    write_file(path("tree/big.c"), big);
    const std::string big_failed = "braxle: tree/big.c: out of memory; the file is left as it is\n";
    launch limited;
    limited.address_space_limit = 128 * MEGABYTE;
    const struct {
        std::vector<std::string> args;
        bool big_on_stdin;
        int status;
        text out;  // NONE: not looked at (the classic run's trace)
        std::string err;
    } cases[] = {
        {{"-j", "1", "tree"}, false, 1, "", big_failed},
        {{"--diff", "tree/big.c"}, false, 2, "", big_failed},
        {{"tree/big.c"},
         false,
         1,
         NONE,
         error_output("** error ** out of memory; <tree/big.c> is left as it is\n")},
        {{"-"}, true, 1, "", "braxle: <stdin>: out of memory; nothing is written\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.args.back());
        write_file(path("tree/a.c"), OLD_TEXT);
        write_file(path("tree/c.c"), OLD_TEXT);
        unlink(path("tree/a.c.bak").c_str());
        unlink(path("tree/c.c.bak").c_str());
        launch setup = limited;
        if (c.big_on_stdin) {
            setup.stdin_fd = open(path("tree/big.c").c_str(), O_RDONLY);
        }
        run_result result = run_tool(dir_, c.args, setup);
        if (c.big_on_stdin) {
            close(setup.stdin_fd);
        }
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, c.err);
        if (c.out) {
            EXPECT_EQ(result.out, *c.out);
        }
        EXPECT_TRUE(held("tree/big.c") == big);
        EXPECT_FALSE(entry_exists(path("tree/big.c.tmp")));
        EXPECT_FALSE(entry_exists(path("tree/big.c.bak")));
        if (c.args.front() == "-j") {
            expect_reindented({"tree/a.c", "tree/c.c"});
        }
    }
}

// The classic run that runs out of memory in the middle of its file has already traced the
// lines before: that trace is on standard output, and before the error message, as a terminal
// or `2>&1` shows the two. The file: two short lines, then one of 40 MB, which the run cannot
// read under a limit of 64 MB (the line and the buffer it grows through do not fit; the run
// itself starts in a few MB, see TightMemoryLimitsEndInAMessageNeverAnAbort).
TEST_F(Faults, ClassicRunOutOfMemoryPrintsTheTraceSoFarBeforeItsMessage) {
    if (SANITIZED_BUILD) {
        GTEST_SKIP() << "the sanitizers' shadow memory does not fit under a limit on the "
                        "address space";
    }
    const std::string big = "int a;\nint b;\n" + std::string(40 << 20, 'y') + "\n";
    write_file(path("big.c"), big);
    const std::string trace = "int a;\nint b;\n";
    const std::string message = "** error ** out of memory; <big.c> is left as it is\n";
    const std::string capture_dir = make_scratch_dir();
    const std::string both = capture_dir + "/both";  // standard output and error, as 2>&1
    for (bool one_stream : {false, true}) {
        SCOPED_TRACE(one_stream ? "standard error on standard output" : "each stream apart");
        launch setup;
        setup.address_space_limit = 64 * MEGABYTE;
        if (one_stream) {
            setup.streams = launch::out_to_given_fd;
            setup.stdout_fd = open(both.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
            ASSERT_GE(setup.stdout_fd, 0) << std::strerror(errno);
            setup.stderr_fd = setup.stdout_fd;
        }
        run_result result = run_tool(dir_, {"big.c"}, setup);
        EXPECT_EQ(result.status, 1);
        if (one_stream) {
            close(setup.stdout_fd);
            EXPECT_EQ(read_file(both), BANNER + trace + message + PRESS_RETURN);
        } else {
            EXPECT_EQ(result.out, trace);
            EXPECT_EQ(result.err, error_output(message));
        }
        EXPECT_TRUE(held("big.c") == big);
        EXPECT_EQ(list_dir(dir_), std::vector<std::string>{"big.c"});
    }
    remove_tree(capture_dir);
}

// A tree run fits its batches in whatever limit on descriptors it finds, soft and hard alike.
TEST_F(Faults, BatchesFitTheDescriptorLimit) {
    const struct {
        rlim_t limit;
        int files;
    } cases[] = {{32, 300}, {64, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE("limit " + std::to_string(c.limit));
        remove_tree(path("tree"));
        std::vector<std::string> names = write_tree(dir_, "tree", c.files);
        launch limited;
        limited.descriptor_limit = c.limit;
        run_result result = run_tool(dir_, {"tree"}, limited);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        expect_reindented(names);
    }
}

// A limit on descriptors too low for even one file is said, with the limit that would do, and
// nothing is touched; that limit does.
TEST_F(Faults, DescriptorLimitTooLowForOneFileIsSaid) {
    // A descriptor inherited above the limit takes no room under it: the limit said is the same.
    rlim_t needed_without = 0;
    for (int inherited : {-1, 20}) {
        SCOPED_TRACE("inherited descriptor " + std::to_string(inherited));
        remove_tree(path("tree"));
        std::vector<std::string> names = write_tree(dir_, "tree", 10);
        launch limited;
        limited.inherited_fd = inherited;
        limited.descriptor_limit = 5;
        run_result result = run_tool(dir_, {"tree"}, limited);
        EXPECT_EQ(result.status, 1);
        const std::string said =
            "braxle: the limit of 5 open files is too low for even one file (it "
            "needs ";
        ASSERT_EQ(result.err.substr(0, said.size()), said);
        const std::string rest = result.err.substr(said.size());
        EXPECT_EQ(rest.substr(rest.find(')')), "); nothing was changed\n");
        const rlim_t needed = std::stoul(rest);
        for (const std::string& name : names) {
            expect_files(name, OLD_TEXT, NONE, NONE);
        }
        if (inherited < 0) {
            needed_without = needed;
        } else {
            EXPECT_EQ(needed, needed_without);
        }

        limited.descriptor_limit = needed - 1;
        EXPECT_EQ(run_tool(dir_, {"tree"}, limited).status, 1);
        limited.descriptor_limit = needed;
        result = run_tool(dir_, {"tree"}, limited);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        expect_reindented(names);
    }
}

// Every form of the formatter run works at exactly the limit the "too low" message names for
// it, with the output it gives without a limit; one below that limit is said in those words,
// with nothing touched. A form that holds fewer descriptors a file names a lower limit, and that
// one must do.
TEST_F(Faults, EveryFormRunsAtTheLimitTheTooLowMessageNames) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        int refused_status;  // when the limit is too low
        int status;          // at the limit named
        bool rewrites;
        bool backup;
    } cases[] = {
        {"rewrite", {"tree"}, 1, 0, true, true},
        {"no backup", {"--no-backup", "tree"}, 1, 0, true, false},
        {"check", {"--check", "tree"}, 2, 1, false, false},
        {"diff", {"--diff", "tree"}, 2, 1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        remove_tree(path("tree"));
        std::vector<std::string> names = write_tree(dir_, "tree", 10);
        const std::string unlimited_out = c.rewrites ? "" : run_tool(dir_, c.args).out;
        launch limited;
        limited.descriptor_limit = 5;
        run_result result = run_tool(dir_, c.args, limited);
        EXPECT_EQ(result.status, c.refused_status);
        const std::string said =
            "braxle: the limit of 5 open files is too low for even one file (it needs ";
        ASSERT_EQ(result.err.substr(0, said.size()), said);
        const rlim_t needed = std::stoul(result.err.substr(said.size()));

        limited.descriptor_limit = needed - 1;
        result = run_tool(dir_, c.args, limited);
        EXPECT_EQ(result.status, c.refused_status);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "braxle: the limit of " + std::to_string(needed - 1) +
                                  " open files is too low for even one file (it needs " +
                                  std::to_string(needed) + "); nothing was changed\n");
        for (const std::string& name : names) {
            expect_files(name, OLD_TEXT, NONE, NONE);
        }

        limited.descriptor_limit = needed;
        result = run_tool(dir_, c.args, limited);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, unlimited_out);
        if (!c.rewrites) {  // every file would change: the deepest is named too
            EXPECT_NE(result.out.find("tree/two/three/f2.c"), std::string::npos);
        }
        for (const std::string& name : names) {
            expect_files(name, c.rewrites ? NEW_TEXT : OLD_TEXT, c.backup ? text(OLD_TEXT) : NONE,
                         NONE);
        }
    }
}

}  // namespace
