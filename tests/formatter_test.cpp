// The formatter run and the filter: in this process through the fake disk (every invocation's
// status, streams and files; the order of the batch's durable steps), and whole trees with the
// built tool (one and two jobs, kills at random moments).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "command/dispatch.h"
#include "command/option_table.h"
#include "fake_disk.h"
#include "runs/formatter/batch_size.h"
#include "runs/formatter/formatter_run.h"
#include "runs/settings/setting_table.h"
#include "runs/text/diff.h"
#include "runs/text/line_reader.h"
#include "runs/text/new_text.h"
#include "test_support.h"
#include "tool_runner.h"

using namespace std::string_literals;

namespace {

const std::string TIDY_TEXT = "int g()\n{\n    return 1;\n}\n";

class Formatter : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = make_scratch_dir();
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        write_file("a.c", OLD_TEXT);
        write_file("tidy.c", TIDY_TEXT);
        ops_ = &install_fake_disk();
    }
    void TearDown() override {
        EXPECT_EQ(chdir("/"), 0);
        remove_tree(dir_);
    }
    int run(std::vector<std::string> args) {
        return call_with_args(
            std::move(args), [&](int argc, char** argv) { return run_command(*ops_, argc, argv); });
    }
    static struct stat info_of(const std::string& name) {
        struct stat info = {};
        EXPECT_EQ(lstat(name.c_str(), &info), 0) << name;
        return info;
    }

    std::string dir_;
    const file_ops* ops_ = nullptr;
};

// What each invocation gives: status, both streams, and the files afterwards.
TEST_F(Formatter, Invocations) {
    const std::string diff_of_a =
        "--- a.c\n+++ a.c\n@@ -1,4 +1,4 @@\n int f()\n {\n-\treturn 0;  \n+    return 0;\n }\n";
    const std::string nul_text = "x;\ny\0;\n"s;
    struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
        std::map<std::string, std::string> files;  // every name in the directory afterwards
    } const cases[] = {
        {"rewrite: silent, unchanged file untouched",
         {"a.c", "tidy.c"},
         0,
         "",
         "",
         {{"a.c", NEW_TEXT}, {"a.c.bak", OLD_TEXT}, {"tidy.c", TIDY_TEXT}}},
        {"check lists what would change, in the order given",
         {"--check", "tidy.c", "a.c"},
         1,
         "a.c\n",
         "",
         {{"a.c", OLD_TEXT}, {"tidy.c", TIDY_TEXT}}},
        {"check with nothing to change",
         {"-c", "tidy.c"},
         0,
         "",
         "",
         {{"a.c", OLD_TEXT}, {"tidy.c", TIDY_TEXT}}},
        {"diff",
         {"-d", "a.c", "tidy.c"},
         1,
         diff_of_a,
         "",
         {{"a.c", OLD_TEXT}, {"tidy.c", TIDY_TEXT}}},
        {"no backup",
         {"--no-backup", "a.c"},
         0,
         "",
         "",
         {{"a.c", NEW_TEXT}, {"tidy.c", TIDY_TEXT}}},
        {"verbose names the files re-indented",
         {"-v", "tidy.c", "a.c"},
         0,
         "",
         "a.c\n",
         {{"a.c", NEW_TEXT}, {"a.c.bak", OLD_TEXT}, {"tidy.c", TIDY_TEXT}}},
        {"a failure stops only its own file",
         {"missing.c", "a.c"},
         1,
         "",
         "braxle: missing.c: can't open: No such file or directory\n",
         {{"a.c", NEW_TEXT}, {"a.c.bak", OLD_TEXT}, {"tidy.c", TIDY_TEXT}}},
        {"any failure in check mode is status 2",
         {"--check", "a.c", "missing.c"},
         2,
         "a.c\n",
         "braxle: missing.c: can't open: No such file or directory\n",
         {{"a.c", OLD_TEXT}, {"tidy.c", TIDY_TEXT}}},
        {"the same file named twice is handled once",
         {"-v", "a.c", "./a.c", "a.c"},
         0,
         "",
         "a.c\n",
         {{"a.c", NEW_TEXT}, {"a.c.bak", OLD_TEXT}, {"tidy.c", TIDY_TEXT}}},
        {"a name that begins with a dash after --",
         {"--", "-c"},
         1,
         "",
         "braxle: -c: can't open: No such file or directory\n",
         {{"a.c", OLD_TEXT}, {"tidy.c", TIDY_TEXT}}},
        {"a directory is not a file to open",
         {"-v", "."},
         0,
         "",
         "./a.c\n",
         {{"a.c", NEW_TEXT}, {"a.c.bak", OLD_TEXT}, {"tidy.c", TIDY_TEXT}}},
        {"no file",
         {"--check"},
         2,
         "",
         "braxle: no file named\n",
         {{"a.c", OLD_TEXT}, {"tidy.c", TIDY_TEXT}}},
        {"check and diff together",
         {"-c", "-d", "a.c"},
         2,
         "",
         "braxle: --check and --diff cannot be used together\n",
         {{"a.c", OLD_TEXT}, {"tidy.c", TIDY_TEXT}}},
        {"standard input with files",
         {"-", "a.c"},
         2,
         "",
         "braxle: - (standard input) cannot be named with other files\n",
         {{"a.c", OLD_TEXT}, {"tidy.c", TIDY_TEXT}}},
        {"-z without --check",
         {"-z", "a.c"},
         2,
         "",
         "braxle: -z needs --check\n",
         {{"a.c", OLD_TEXT}, {"tidy.c", TIDY_TEXT}}},
        {"-z with --diff",
         {"-d", "-z", "a.c"},
         2,
         "",
         "braxle: -z needs --check\n",
         {{"a.c", OLD_TEXT}, {"tidy.c", TIDY_TEXT}}},
        {"bad job count",
         {"-j", "0", "a.c"},
         2,
         "",
         "braxle: -j needs a number of jobs from 1 to 1024\n",
         {{"a.c", OLD_TEXT}, {"tidy.c", TIDY_TEXT}}},
        {"bad style",
         {"--style=fancy", "a.c"},
         2,
         "",
         "braxle: --style takes plain or aligned\n",
         {{"a.c", OLD_TEXT}, {"tidy.c", TIDY_TEXT}}},
        {"version",
         {"--version"},
         0,
         "braxle " BRAXLE_TEST_VERSION "\n",
         "",
         {{"a.c", OLD_TEXT}, {"tidy.c", TIDY_TEXT}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& name : list_dir(".")) {
            unlink(name.c_str());
        }
        write_file("a.c", OLD_TEXT);
        write_file("tidy.c", TIDY_TEXT);
        struct stat tidy_before = info_of("tidy.c");
        ops_ = &install_fake_disk();
        EXPECT_EQ(run(c.args), c.status);
        EXPECT_EQ(captured_stdout(), c.out);
        // A usage error is followed by the short usage.
        std::string err = captured_stderr();
        std::string::size_type usage = err.find("usage: braxle");
        if (c.status == 2 && usage != std::string::npos) {
            err.erase(usage);
        }
        EXPECT_EQ(err, c.err);
        std::map<std::string, std::string> files;
        for (const std::string& name : list_dir(".")) {
            files[name] = read_file(name);
        }
        EXPECT_EQ(files, c.files);
        struct stat tidy_after = info_of("tidy.c");
        EXPECT_EQ(tidy_after.st_ino, tidy_before.st_ino);
        EXPECT_EQ(tidy_after.st_mtim.tv_nsec, tidy_before.st_mtim.tv_nsec);
    }
    write_file("n.c", nul_text);
    ops_ = &install_fake_disk();
    EXPECT_EQ(run({"-v", "n.c"}), 1);
    EXPECT_EQ(captured_stderr(), "braxle: n.c:2: holds a NUL byte; the file is left as it is\n");
    EXPECT_EQ(read_file("n.c"), nul_text);
}

// The new text is compared with the old as it is made: whether they differ at the start, in
// the middle of a long file, only at its end, or by one being the other cut short, --check says
// so and the run writes exactly the new text.
TEST_F(Formatter, NewTextThatDiffersAnywhereIsFound) {
    const std::string tidy_block = repeat_text(TIDY_TEXT, 8000);  // well past one buffer
    const std::string texts[] = {
        "x;\n\n\n",                 // the new text is the old one cut short
        "x;",                       // the old text is the new one cut short
        tidy_block + "{\nx;\n}\n",  // differs only past the first buffers
        tidy_block.substr(0, 70000) + "\t" + tidy_block.substr(70000),
        "\tx;\n" + tidy_block,
        repeat_text(TIDY_TEXT, 50000) + "{\nx;\n}\n",  // differs only past the first read
        repeat_text(TIDY_TEXT, 50000) + "x;",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 20));
        const std::string new_text = reindent_text(text).output;
        ASSERT_NE(new_text, text);
        write_file("d.c", text);
        ops_ = &install_fake_disk();
        EXPECT_EQ(run({"--check", "d.c", "tidy.c"}), 1);
        EXPECT_EQ(captured_stdout(), "d.c\n");
        EXPECT_EQ(run({"--no-backup", "d.c", "tidy.c"}), 0);
        EXPECT_EQ(read_file("d.c"), new_text);
        EXPECT_EQ(run({"--check", "d.c"}), 0);
    }
}

// A directory operand stands for every .c and .h file below it, in name order whatever order
// the directory lists them in.
TEST_F(Formatter, DirectoryOperandStandsForItsSourcesInNameOrder) {
    struct {
        const char* name;
        std::vector<std::string> files;  // made in this order, each needing a change
        std::string out;
    } const cases[] = {
        {"a header alone", {"x.h"}, "dir/x.h\n"},
        {"two files made in reverse name order", {"b.c", "a.c"}, "dir/a.c\ndir/b.c\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(mkdir("dir", 0755), 0);
        for (const std::string& name : c.files) {
            write_file("dir/" + name, OLD_TEXT);
        }
        ops_ = &install_fake_disk();
        EXPECT_EQ(run({"--check", "dir"}), 1);
        EXPECT_EQ(captured_stdout(), c.out);
        EXPECT_EQ(captured_stderr(), "");
        remove_tree("dir");
    }
}

// The old text before a change that lies past the first read is read again from the source,
// which stays locked; when that read fails, the file is left as it is and no temporary remains.
TEST_F(Formatter, OldTextBeforeALateChangeIsReadAgainFromTheSource) {
    const std::string text = repeat_text(TIDY_TEXT, 50000) + "{\nx;\n}\n";
    write_file("d.c", text);
    EXPECT_EQ(run({"--no-backup", "d.c"}), 0);
    EXPECT_EQ(read_file("d.c"), reindent_text(text).output);
    EXPECT_GT(call_count(disk_call::pread, "d.c"), 0);
    write_file("d.c", text);
    ops_ = &install_fake_disk();
    fail_call(disk_call::pread, "d.c", EIO);
    EXPECT_EQ(run({"d.c", "tidy.c"}), 1);
    EXPECT_EQ(captured_stderr(),
              "braxle: d.c: can't read: Input/output error; the file is left as it is\n");
    EXPECT_EQ(read_file("d.c"), text);
    EXPECT_EQ(list_dir("."), (std::vector<std::string>{"a.c", "d.c", "tidy.c"}));
}

// The temporary is made at the first line that changes; when reading fails or a NUL byte comes
// later, it is removed and the file is left as it is. A text with a NUL byte is said to be
// refused even when the temporary failed first, as every form says it.
TEST_F(Formatter, AFailureAfterTheFirstChangeLeavesNoTemporary) {
    const std::string changed_first = "\tx;\n" + repeat_text(TIDY_TEXT, 50000);  // past one read
    const std::string with_nul = changed_first + "x\0;\n"s;
    const std::string refused = "braxle: d.c:200002: holds a NUL byte; the file is left as it is\n";
    struct {
        const char* name;
        std::string text;
        disk_call failing;  // fails with EIO after the first such call on `path`
        const char* path;   // nullptr: nothing fails
        std::string err;
    } const cases[] = {
        {"read fails", changed_first, disk_call::read, "d.c",
         "braxle: d.c: can't read: Input/output error; the file is left as it is\n"},
        {"NUL byte", with_nul, disk_call::read, nullptr, refused},
        {"temporary refused, then a NUL byte", with_nul, disk_call::open, "d.c.tmp", refused},
        {"write fails, then a NUL byte", with_nul, disk_call::write, "d.c.tmp", refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file("d.c", c.text);
        ops_ = &install_fake_disk();
        if (c.path != nullptr) {
            fail_call(c.failing, c.path, EIO, c.failing == disk_call::read ? 1 : 0);
        }
        EXPECT_EQ(run({"d.c", "tidy.c"}), 1);
        EXPECT_EQ(captured_stderr(), c.err);
        EXPECT_EQ(call_count(disk_call::open, "d.c.tmp"), 1);
        EXPECT_EQ(read_file("d.c"), c.text);
        EXPECT_EQ(list_dir("."), (std::vector<std::string>{"a.c", "d.c", "tidy.c"}));
    }
}

// A file that holds an unresolved merge conflict is refused in every form, style and house
// style, wherever the marker is (before or after the first line that changes, past the first
// read, the last line without a newline), so that re-indenting never hides a conflict from
// git diff --check; lines that only look like markers are code like any other.
TEST_F(Formatter, ConflictMarkersRefuseTheFile) {
    const std::string conflict =
        "int f(void)\n{\n<<<<<<< HEAD\n  int a;\n=======\n  int b;\n"
        ">>>>>>> topic\n}\n";
    const std::string diff3 = TIDY_TEXT + "||||||| base\n";
    const std::string late = "\tx;\n" + repeat_text(TIDY_TEXT, 50000) + "=======";
    struct {
        const char* name;
        std::string text;
        unsigned long line;
    } const texts[] = {
        {"a merge conflict", conflict, 3},
        {"the base of a three-way conflict, in a tidy text", diff3, 5},
        {"past the first read, after a change, without a newline", late, 200002},
    };
    const std::vector<std::vector<std::string>> forms = {
        {"--backup"},
        {"--check"},
        {"--diff"},
        {"--no-backup"},
        {"--style=aligned"},
        {"--style=aligned", "--indent=2", "--indent-braces", "--check"},
        {"--indent=tab", "--diff"},
        {"--lines=1:2"},
        {"--style=aligned", "--keep-mixed-indent", "--use-tabs", "--lines=1:2", "--check"},
    };
    for (const auto& text : texts) {
        for (const std::vector<std::string>& form : forms) {
            std::string options;
            for (const std::string& option : form) {
                options += option + " ";
            }
            SCOPED_TRACE(std::string(text.name) + ": " + options);
            write_file("c.c", text.text);
            ops_ = &install_fake_disk();
            std::vector<std::string> args = form;
            args.push_back("c.c");
            const bool writing = options.find("--check") == std::string::npos &&
                                 options.find("--diff") == std::string::npos;
            EXPECT_EQ(run(args), writing ? 1 : 2);
            EXPECT_EQ(captured_stdout(), "");
            EXPECT_EQ(captured_stderr(), "braxle: c.c:" + std::to_string(text.line) +
                                             ": unresolved merge conflict; the file is left as "
                                             "it is\n");
            EXPECT_EQ(read_file("c.c"), text.text);
            EXPECT_EQ(list_dir("."), (std::vector<std::string>{"a.c", "c.c", "tidy.c"}));
        }
    }
    // Lines that are no markers: too long, too short, indented, or followed by a word.
    const std::string lookalikes = "int f(void)\n{\n========\n<<<<<<\n  =======\n>>>>>>>x\n}\n";
    write_file("c.c", lookalikes);
    ops_ = &install_fake_disk();
    EXPECT_EQ(run({"--no-backup", "c.c"}), 0);
    EXPECT_EQ(captured_stderr(), "");
    EXPECT_EQ(read_file("c.c"),
              "int f(void)\n{\n    ========\n    <<<<<<\n    =======\n    >>>>>>>x\n}\n");
}

// Text that comes from a file or a name (settings keys and values, file names, options) never
// reaches the terminal with a control byte in it: a name is quoted as --check quotes it, a key
// or a value in double quotes with C escapes; a name in UTF-8 stays as it is.
TEST_F(Formatter, ControlBytesInMessagesAreQuoted) {
    ASSERT_EQ(mkdir("esc", 0755), 0);
    struct {
        const char* name;
        std::string settings;  // esc/.braxle, when not empty
        std::vector<std::string> args;
        std::string err;
    } const cases[] = {
        {"an unknown key",
         "\x1b[31mred = 1\n",
         {"-v", "esc/x.c"},
         "braxle: esc/.braxle:1: unknown key \"\\033[31mred\"\n"},
        {"a bad value",
         "style = \x1b]0;owned\x07\n",
         {"-v", "esc/x.c"},
         "braxle: esc/.braxle:1: bad value \"\\033]0;owned\\a\" for style: plain or aligned\n"},
        {"a line without '='",
         "\x9b"
         "2J\n",
         {"-v", "esc/x.c"},
         "braxle: esc/.braxle:1: expected 'key = value', not \"\\2332J\"\n"},
        {"a key holding a control character in UTF-8",
         "b\xc2\x9b=1\nb\xc2\x9b=1\n",
         {"-v", "esc/x.c"},
         "braxle: esc/.braxle:1: unknown key \"b\\302\\233\"\n"},
        {"a missing file",
         "",
         {"-v", "a\x1b[2Jb.c"},
         "braxle: \"a\\033[2Jb.c\": can't open: No such file or directory\n"},
        {"a missing file named in UTF-8",
         "",
         {"-v", "caf\xc3\xa9.c"},
         "braxle: caf\xc3\xa9.c: can't open: No such file or directory\n"},
        {"a file named in bytes that are no UTF-8",
         "",
         {"-v", "caf\xe9.c"},
         "braxle: \"caf\\351.c\": can't open: No such file or directory\n"},
        {"an excluded file, with -v",
         "exclude = *\x1b*\n",
         {"-v", "esc/\x1b.c"},
         "braxle: skipped (excluded by esc/.braxle:1): \"esc/\\033.c\"\n"},
        {"an unknown option",
         "",
         {"--x\x1b]8;;", "a.c"},
         "braxle: unknown option \"--x\\033]8;;\" (a file whose name begins with '--' goes "
         "after '--')\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        remove("esc/.braxle");
        if (!c.settings.empty()) {
            write_file("esc/.braxle", c.settings);
        }
        write_file("esc/x.c", OLD_TEXT);
        write_file("esc/\x1b.c", OLD_TEXT);
        ops_ = &install_fake_disk();
        run(c.args);
        std::string err = captured_stderr();
        err.erase(std::min(err.size(), err.find("usage: braxle")));
        EXPECT_EQ(err, c.err);
        for (char byte : captured_stderr()) {
            EXPECT_TRUE(byte == '\n' || (static_cast<unsigned char>(byte) >= 0x20 && byte != 0x7f))
                << "a control byte " << static_cast<int>(byte) << " reached standard error";
        }
    }
}

// A diff larger than a batch keeps in memory is held in a temporary file of the run's own and
// printed whole, in file order; one that cannot be read back from there fails its file.
TEST_F(Formatter, LargeDiffsAreHeldInATemporaryFileAndPrintedWhole) {
    const char* tmpdir_before = std::getenv("TMPDIR");
    const std::string restore = tmpdir_before != nullptr ? tmpdir_before : "";
    setenv("TMPDIR", dir_.c_str(), 1);  // the fake names the file's descriptor by it
    const std::string big = repeat_text("{\n\tx;\n}\n", 200000);
    write_file("b.c", big);
    std::string expected;
    for (const char* name : {"a.c", "b.c", "tidy.c"}) {
        std::string new_text;
        std::vector<line_fate> fates;
        const std::string text = read_file(name);
        indent_text(text, {}, &new_text, &fates);
        expected += unified_diff(name, fates);
    }
    EXPECT_EQ(run({"--diff", "a.c", "b.c", "tidy.c"}), 1);
    EXPECT_EQ(captured_stdout(), expected);
    EXPECT_GT(call_count(disk_call::pwrite, dir_), 0);
    ops_ = &install_fake_disk();
    fail_call(disk_call::pread, dir_, EIO);
    EXPECT_EQ(run({"--diff", "b.c"}), 2);
    EXPECT_EQ(captured_stderr(),
              "braxle: b.c: can't read back its output from a temporary file: Input/output "
              "error\n");
    EXPECT_EQ(list_dir("."), (std::vector<std::string>{"a.c", "b.c", "tidy.c"}));
    if (tmpdir_before != nullptr) {
        setenv("TMPDIR", restore.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
}

// --help names both forms and every option, with its help: every row of the option table and of
// the settings table (a flag both ways), and every key a settings file takes.
TEST_F(Formatter, HelpDescribesBothFormsAndEveryOption) {
    EXPECT_EQ(run({"--help"}), 0);
    const std::string help = captured_stdout();
    const auto lists = [&help](const std::string& spelled, std::string_view text) {
        // The spelling at the start of an entry, and the first words of its help after it.
        const std::size_t at = help.find("  " + spelled);
        ASSERT_NE(at, std::string::npos) << spelled;
        const std::string first_words(text.substr(0, text.find(' ', 12)));
        EXPECT_NE(help.find(first_words, at), std::string::npos) << spelled << ": " << first_words;
    };
    for (const option_row& row : OPTION_ROWS) {
        const std::string short_name(row.short_name), long_name(row.long_name);
        lists(long_name.empty()    ? short_name
              : short_name.empty() ? "    " + long_name
                                   : short_name + ", " + long_name,
              row.help);
    }
    for (const setting_row& row : SETTING_ROWS) {
        lists("    --" + std::string(row.key), row.help);
        if (row.form == setting_form::flag) {
            lists("    --no-" + std::string(row.key), row.off_help);
        }
        EXPECT_NE(help.find(std::string(row.key) + " = " + std::string(row.values)),
                  std::string::npos)
            << row.key;
    }
    for (const char* word : {"braxle FILE", "Exit status", ".braxle", "exclude = PATTERN"}) {
        EXPECT_NE(help.find(word), std::string::npos) << word;
    }
    // No line of the help is wider than a terminal of 80 columns, or ends in a space.
    for (std::size_t start = 0, end; (end = help.find('\n', start)) != std::string::npos;
         start = end + 1) {
        EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
        EXPECT_TRUE(end == start || help[end - 1] != ' ') << help.substr(start, end - start);
    }
}

// A symbolic link named as a file: the file it leads to is re-indented beside itself, and the
// link stays a link. A hard link named as well is the same file, handled once.
TEST_F(Formatter, LinksNamedAsFilesLeadToTheirFile) {
    ASSERT_EQ(mkdir("real", 0755), 0);
    write_file("real/x.c", OLD_TEXT);
    ASSERT_EQ(symlink("real/x.c", "link.c"), 0);
    ASSERT_EQ(link("real/x.c", "hard.c"), 0);
    EXPECT_EQ(run({"-v", "link.c", "hard.c"}), 0);
    EXPECT_EQ(captured_stderr(), "link.c\n");
    EXPECT_TRUE(S_ISLNK(info_of("link.c").st_mode));
    EXPECT_EQ(read_file("link.c"), NEW_TEXT);
    EXPECT_EQ(read_file("real/x.c.bak"), OLD_TEXT);
    EXPECT_EQ(list_dir("real"), (std::vector<std::string>{"x.c", "x.c.bak"}));
}

// A file that needs no change, beside what a run killed right after its swap left: the old
// text under the temporary's name, a second name of the backup, or with no backup kept its only
// name. That name goes; whatever else is under the temporary's name stays.
TEST_F(Formatter, LeftoverOfASwapIsRemovedAndNothingElse) {
    struct leftover_case {
        const char* what;
        bool backup;
        void (*make)();
        bool removed;
    };
    static const std::string tidy_unindented = "int g()\n{\nreturn 1;\n}\n";
    const leftover_case cases[] = {
        {"a second name of the backup", true,
         [] { ASSERT_EQ(link("tidy.c.bak", "tidy.c.tmp"), 0); }, true},
        {"a copy of the backup", true, [] { write_file("tidy.c.tmp", OLD_TEXT); }, false},
        {"a second name of the source", true, [] { ASSERT_EQ(link("tidy.c", "tidy.c.tmp"), 0); },
         false},
        {"a link to the backup", true, [] { ASSERT_EQ(symlink("tidy.c.bak", "tidy.c.tmp"), 0); },
         false},
        {"no backup: the old text", false, [] { write_file("tidy.c.tmp", tidy_unindented); }, true},
        {"no backup: another text", false, [] { write_file("tidy.c.tmp", OLD_TEXT); }, false},
        {"no backup: the old text, longer by a line", false,
         [] { write_file("tidy.c.tmp", tidy_unindented + "x;\n"); }, false},
        {"no backup: the old text, one line short", false,
         [] { write_file("tidy.c.tmp", "int g()\n{\nreturn 1;\n"); }, false},
        {"no backup: the old text with a second name", false,
         [] {
             write_file("tidy.c.tmp", tidy_unindented);
             ASSERT_EQ(link("tidy.c.tmp", "kept.c"), 0);
         },
         false},
        {"no backup: a link to the old text", false,
         [] {
             write_file("kept.c", tidy_unindented);
             ASSERT_EQ(symlink("kept.c", "tidy.c.tmp"), 0);
         },
         false},
    };
    for (const leftover_case& leftover : cases) {
        SCOPED_TRACE(leftover.what);
        write_file("tidy.c.bak", OLD_TEXT);
        unlink("tidy.c.tmp");
        unlink("kept.c");
        leftover.make();
        EXPECT_EQ(run(leftover.backup ? std::vector<std::string>{"-v", "tidy.c"}
                                      : std::vector<std::string>{"-v", "--no-backup", "tidy.c"}),
                  0);
        EXPECT_EQ(captured_stderr(), "");
        EXPECT_EQ(read_file("tidy.c"), TIDY_TEXT);
        EXPECT_EQ(read_file("tidy.c.bak"), OLD_TEXT);
        struct stat entry;
        EXPECT_EQ(lstat("tidy.c.tmp", &entry) != 0, leftover.removed);
    }
}

// Beside a file that needs no change, what is under the temporary's name goes only when it is
// provably what a killed run of this file left there. Kept: a text that agrees with the source
// for a whole block of reading but stops there, a copy of the old text owned by another user,
// and a further name of the source itself, even when the backup name is one too. A text whose
// new text is exactly the source is that leftover, even when it lacks the last newline.
TEST_F(Formatter, LeftoverIsRemovedOnlyWhenProvablyTheRunsOwn) {
    // A tidy source longer than the block it is read again in, and its first block, which ends
    // with a whole line.
    std::string long_source = repeat_text("int v;\n", static_cast<int>(READ_BUFFER_SIZE - 16) / 7);
    long_source += "int " + std::string(READ_BUFFER_SIZE - long_source.size() - 6, 'w') + ";\n";
    const std::string first_block = long_source;
    long_source += "int z;\n";
    ASSERT_EQ(first_block.size(), READ_BUFFER_SIZE);
    static const std::string tidy_unindented = "int g()\n{\nreturn 1;\n}\n";
    struct leftover_case {
        const char* what;
        bool backup;
        bool needs_root;
        std::string source;
        std::function<void()> make;
        std::string backup_text;  // what tidy.c.bak holds before and after
        bool removed;
    };
    const leftover_case cases[] = {
        {"no backup: the source's text up to the end of a block", false, false, long_source,
         [&] { write_file("tidy.c.tmp", first_block); }, OLD_TEXT, false},
        {"no backup: the old text owned by another user", false, true, TIDY_TEXT,
         [] {
             write_file("tidy.c.tmp", tidy_unindented);
             ASSERT_EQ(chown("tidy.c.tmp", NOBODY_UID, NOBODY_GID), 0) << std::strerror(errno);
         },
         OLD_TEXT, false},
        {"a name of both the source and the backup", true, false, TIDY_TEXT,
         [] {
             ASSERT_EQ(unlink("tidy.c.bak"), 0);
             ASSERT_EQ(link("tidy.c", "tidy.c.bak"), 0);
             ASSERT_EQ(link("tidy.c", "tidy.c.tmp"), 0);
         },
         TIDY_TEXT, false},
        {"no backup: a name of both the source and the backup", false, false, TIDY_TEXT,
         [] {
             ASSERT_EQ(unlink("tidy.c.bak"), 0);
             ASSERT_EQ(link("tidy.c", "tidy.c.bak"), 0);
             ASSERT_EQ(link("tidy.c", "tidy.c.tmp"), 0);
         },
         TIDY_TEXT, false},
        {"no backup: the old text without its last newline", false, false, TIDY_TEXT,
         [] { write_file("tidy.c.tmp", "int g()\n{\nreturn 1;\n}"); }, OLD_TEXT, true},
    };
    for (const leftover_case& leftover : cases) {
        SCOPED_TRACE(leftover.what);
        if (leftover.needs_root && geteuid() != 0) {
            std::printf("not checked (only root may give a file to another user): %s\n",
                        leftover.what);
            continue;
        }
        for (const char* name : {"tidy.c", "tidy.c.bak", "tidy.c.tmp"}) {
            unlink(name);
        }
        write_file("tidy.c", leftover.source);
        write_file("tidy.c.bak", OLD_TEXT);
        leftover.make();
        const std::string left = read_file("tidy.c.tmp");
        ops_ = &install_fake_disk();
        EXPECT_EQ(run(leftover.backup ? std::vector<std::string>{"-v", "tidy.c"}
                                      : std::vector<std::string>{"-v", "--no-backup", "tidy.c"}),
                  0);
        EXPECT_EQ(captured_stderr(), "");
        EXPECT_EQ(read_file("tidy.c"), leftover.source);
        EXPECT_EQ(read_file("tidy.c.bak"), leftover.backup_text);
        EXPECT_EQ(entry_exists("tidy.c.tmp"), !leftover.removed);
        if (!leftover.removed) {
            EXPECT_EQ(read_file("tidy.c.tmp"), left);
        }
    }
}

TEST_F(Formatter, BareBlankLines) {
    write_file("b.c", "{\na;\n\n\nb;\n}\n");
    EXPECT_EQ(run({"--bare-blank-lines", "--no-backup", "b.c"}), 0);
    EXPECT_EQ(read_file("b.c"), "{\n    a;\n\n    b;\n}\n");
}

// Every temporary of a batch is durable before any backup link; the backup links are durable
// (one sync per directory) before any rename; the renames are durable (one sync per directory)
// before the run ends.
TEST_F(Formatter, BatchStepsComeInOrderWithOneSyncPerDirectory) {
    ASSERT_EQ(mkdir("sub", 0755), 0);
    write_file("b.c", OLD_TEXT);
    write_file("sub/c.c", OLD_TEXT);
    EXPECT_EQ(run({"a.c", "b.c", "sub/c.c", "tidy.c"}), 0);
    std::vector<std::string> phases;
    std::vector<std::string> syncs;
    for (const recorded_call& step : durable_steps()) {
        std::string phase =
            step.call == disk_call::fsync
                ? (step.path.size() > 4 && step.path.compare(step.path.size() - 4, 4, ".tmp") == 0
                       ? "fsync temporary"
                       : "fsync directory")
            : step.call == disk_call::link ? "link"
                                           : "rename";
        if (phase == "fsync directory") {
            syncs.push_back(step.path);
        }
        if (phases.empty() || phases.back() != phase) {
            phases.push_back(phase);
        }
    }
    EXPECT_EQ(phases, (std::vector<std::string>{"fsync temporary", "link", "fsync directory",
                                                "rename", "fsync directory"}));
    std::sort(syncs.begin(), syncs.end());
    EXPECT_EQ(syncs, (std::vector<std::string>{".", ".", "sub", "sub"}));
    for (const char* name : {"a.c", "b.c", "sub/c.c"}) {
        EXPECT_EQ(read_file(name), NEW_TEXT);
        EXPECT_EQ(read_file(name + ".bak"s), OLD_TEXT);
    }
}

// A tree of several batches, whose later steps may run beside the next batch's re-indenting:
// within each batch every temporary is durable before any backup link and every link before
// any rename; for each file, its directory is synced between its link and its rename and again
// after its rename; failures stay with their file and are reported in file order; with and
// without backups.
TEST_F(Formatter, BatchesOneAfterAnotherKeepEveryStepInOrder) {
    constexpr int DIRECTORIES = 5;
    constexpr int FILES_EACH = 460;  // 2,300 files: three batches
    std::vector<std::string> names;
    ASSERT_EQ(mkdir("t", 0755), 0);
    for (int directory = 0; directory < DIRECTORIES; ++directory) {
        std::string sub = "t/d" + std::to_string(directory);
        ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
        for (int file = 0; file < FILES_EACH; ++file) {
            char name[32];
            std::snprintf(name, sizeof name, "/f%04d.c", file);
            names.push_back(sub + name);
        }
    }
    ASSERT_GT(names.size(), 2 * BATCH_FILES);
    const std::string fails_sync = "t/d2/f0100.c", fails_swap = "t/d4/f0300.c";
    auto tidy = [](std::size_t index) { return index % 97 == 5; };
    for (bool backup : {true, false}) {
        SCOPED_TRACE(backup ? "with backups" : "--no-backup");
        for (std::size_t index = 0; index < names.size(); ++index) {
            write_file(names[index], tidy(index) ? TIDY_TEXT : OLD_TEXT);
            unlink((names[index] + ".bak").c_str());
            unlink((names[index] + ".tmp").c_str());
        }
        ops_ = &install_fake_disk();
        fail_call(disk_call::fsync, fails_sync + ".tmp", EIO);
        fail_call(disk_call::rename_exchange, fails_swap + ".tmp", EXDEV);
        std::vector<std::string> args = {"t"};
        if (!backup) {
            args.insert(args.begin(), "--no-backup");
        }
        EXPECT_EQ(run(args), 1);
        EXPECT_EQ(captured_stderr(),
                  "braxle: " + fails_sync + ": can't write " + fails_sync +
                      ".tmp: Input/output error; the file is left as it is\n"
                      "braxle: " +
                      fails_swap +
                      ": can't replace: Invalid cross-device link; its new text is in " +
                      fails_swap + ".tmp\n");
        // Where each step of each file came in the calls.
        std::map<std::string, std::size_t> synced, linked, swapped;
        std::map<std::string, std::vector<std::size_t>> directory_syncs;
        const std::vector<recorded_call> steps = durable_steps();
        for (std::size_t at = 0; at < steps.size(); ++at) {
            const recorded_call& step = steps[at];
            if (step.call == disk_call::fsync && step.path.ends_with(".tmp")) {
                synced[step.path.substr(0, step.path.size() - 4)] = at;
            } else if (step.call == disk_call::fsync) {
                directory_syncs[step.path].push_back(at);
            } else if (step.call == disk_call::link) {
                linked[step.path] = at;
            } else if (step.call == disk_call::rename_exchange) {
                swapped.emplace(step.to, at);  // the first swap: a second one puts back
            }
        }
        auto directory_synced_after = [&](const std::string& name, std::size_t at) {
            const std::vector<std::size_t>& syncs = directory_syncs[name.substr(0, 4)];
            auto next = std::upper_bound(syncs.begin(), syncs.end(), at);
            return next == syncs.end() ? steps.size() : *next;
        };
        for (std::size_t first = 0; first < names.size(); first += BATCH_FILES) {
            std::size_t last_sync = 0, first_link = steps.size(), last_link = 0,
                        first_swap = steps.size();
            for (std::size_t index = first; index < std::min(first + BATCH_FILES, names.size());
                 ++index) {
                const std::string& name = names[index];
                SCOPED_TRACE(name);
                if (tidy(index)) {
                    EXPECT_EQ(read_file(name), TIDY_TEXT);
                    EXPECT_FALSE(synced.contains(name));
                    continue;
                }
                ASSERT_TRUE(synced.contains(name));
                last_sync = std::max(last_sync, synced[name]);
                if (name == fails_sync) {
                    EXPECT_FALSE(swapped.contains(name));
                    EXPECT_EQ(read_file(name), OLD_TEXT);
                    continue;
                }
                ASSERT_TRUE(swapped.contains(name));
                first_swap = std::min(first_swap, swapped[name]);
                if (backup) {
                    ASSERT_TRUE(linked.contains(name));
                    EXPECT_LT(synced[name], linked[name]);
                    EXPECT_LT(directory_synced_after(name, linked[name]), swapped[name]);
                    first_link = std::min(first_link, linked[name]);
                    last_link = std::max(last_link, linked[name]);
                } else {
                    EXPECT_FALSE(linked.contains(name));
                    EXPECT_LT(synced[name], swapped[name]);
                }
                EXPECT_LT(directory_synced_after(name, swapped[name]), steps.size());
                EXPECT_EQ(read_file(name), name == fails_swap ? OLD_TEXT : NEW_TEXT);
                EXPECT_EQ(entry_exists(name + ".bak"), backup && name != fails_swap);
                EXPECT_EQ(entry_exists(name + ".tmp"), name == fails_swap);
            }
            EXPECT_LT(last_sync, backup ? first_link : first_swap) << "batch from " << first;
            if (backup) {
                EXPECT_LT(last_link, first_swap) << "batch from " << first;
            }
        }
    }
}

// A step that fails for one file of a batch leaves that file as the message says and the others
// re-indented.
TEST_F(Formatter, FailuresInABatchStayWithTheirFile) {
    write_file("b.c", OLD_TEXT);
    write_file("c.c", OLD_TEXT);
    fail_call(disk_call::fsync, "b.c.tmp", EIO);
    fail_call(disk_call::rename_exchange, "c.c.tmp", EXDEV);
    EXPECT_EQ(run({"a.c", "b.c", "c.c"}), 1);
    EXPECT_EQ(
        captured_stderr(),
        "braxle: b.c: can't write b.c.tmp: Input/output error; the file is left as it is\n"
        "braxle: c.c: can't replace: Invalid cross-device link; its new text is in c.c.tmp\n");
    EXPECT_EQ(read_file("a.c"), NEW_TEXT);
    EXPECT_EQ(read_file("b.c"), OLD_TEXT);
    EXPECT_EQ(read_file("c.c"), OLD_TEXT);
    EXPECT_EQ(read_file("c.c.tmp"), NEW_TEXT);
    EXPECT_EQ(list_dir("."),
              (std::vector<std::string>{"a.c", "a.c.bak", "b.c", "c.c", "c.c.tmp", "tidy.c"}));
}

// A same-size edit saved in place while the run works on the file is found by its file times:
// by its status-change time when its modification time was put back, and by times that differ
// only within the second when they were left alone. The edit is kept, and nothing is left
// beside it.
TEST_F(Formatter, SameSizeEditDuringTheRunIsKept) {
    std::string edited = OLD_TEXT;
    edited[edited.find('0')] = '1';
    for (bool times_put_back : {true, false}) {
        SCOPED_TRACE(times_put_back ? "times put back" : "times left alone");
        bool same_second = in_one_second([&] {
            unlink("a.c.bak");
            write_file_early_in_a_second("a.c", OLD_TEXT);
            struct stat before = info_of("a.c");
            ops_ = &install_fake_disk();
            before_call(disk_call::fsync, "a.c.tmp",
                        [&] { rewrite_in_place("a.c", edited, times_put_back); });
            EXPECT_EQ(run({"a.c", "tidy.c"}), 1);
            EXPECT_EQ(captured_stderr(), "braxle: a.c: changed during the run; left as it is\n");
            EXPECT_EQ(read_file("a.c"), edited);
            EXPECT_EQ(list_dir("."), (std::vector<std::string>{"a.c", "tidy.c"}));
            return info_of("a.c").st_ctim.tv_sec == before.st_ctim.tv_sec;
        });
        EXPECT_TRUE(same_second) << "the edit fell in a later second five times: the case was "
                                    "not made";
    }
}

// The filter: all of standard input to standard output; nothing on standard output when the
// input is refused, so that an editor keeps its buffer.
// A text someone saves under the source's name at any moment of the batch's steps is afterwards
// under that name, and the run says the file changed: saved by rename (an editor's new file) or
// in place, even with the size kept and the old modification time put back.
TEST_F(Formatter, TextSavedDuringTheRunIsKept) {
    const std::string saved = "int saved;\n";
    const std::string saved_same_size = "int g() {  return 0; }\n\n\n";
    ASSERT_EQ(saved_same_size.size(), std::string(OLD_TEXT).size());
    struct moment {
        const char* name;
        disk_call call;
        const char* suffix;
        bool call_fails = false;  // the save makes the call fail: the name it took is gone
    };
    const moment moments[] = {
        {"before the backup link", disk_call::link, "a.c"},
        {"during the backup link, which the save makes fail", disk_call::link, "a.c", true},
        {"before the directory sync", disk_call::fsync, "."},
        {"before the swap with the temporary", disk_call::rename_exchange, "a.c.tmp"},
    };
    enum save_kind { by_rename, in_place, in_place_same_size_old_time };
    for (const moment& when : moments) {
        for (save_kind how : {by_rename, in_place, in_place_same_size_old_time}) {
            if (when.call_fails && how != by_rename) {
                continue;  // only a save by rename takes the name away from under the call
            }
            if (how == in_place_same_size_old_time && when.call != disk_call::fsync) {
                // Only the change time tells such a save, and the link and the swap move it
                // themselves: a save in the instant between the last look and either is not
                // told apart (its text is then under a.c.bak).
                continue;
            }
            SCOPED_TRACE(std::string(when.name) + ", save kind " + std::to_string(how));
            write_file("a.c", OLD_TEXT);
            unlink("a.c.bak");
            ops_ = &install_fake_disk();
            std::string expected = how == in_place_same_size_old_time ? saved_same_size : saved;
            before_call(when.call, when.suffix, [&] {
                struct stat before = info_of("a.c");
                if (how == by_rename) {
                    write_file("new", saved);
                    ASSERT_EQ(rename("new", "a.c"), 0);
                    return;
                }
                write_file("a.c", expected);
                if (how == in_place_same_size_old_time) {
                    struct timespec times[2] = {before.st_atim, before.st_mtim};
                    ASSERT_EQ(utimensat(AT_FDCWD, "a.c", times, 0), 0);
                }
            });
            if (when.call_fails) {
                fail_call(when.call, when.suffix, ENOENT, 0, 1);
            }
            EXPECT_EQ(run({"a.c", "tidy.c"}), 1);
            EXPECT_EQ(captured_stderr(), "braxle: a.c: changed during the run; left as it is\n");
            EXPECT_EQ(read_file("a.c"), expected);
            EXPECT_EQ(list_dir("."), (std::vector<std::string>{"a.c", "tidy.c"}));
        }
    }
}

// A run never replaces or removes a name that is also one of its files: a file whose temporary
// or backup name is another operand, however it is spelt or reached, is refused, in either
// order, and the other file is handled; every text keeps a name.
TEST_F(Formatter, OwnBackupOrTemporaryNamedAsAnotherFileIsRefused) {
    const std::string other_text = "int other;\n\tint more;\n";
    const std::string refused_backup =
        "braxle: f.c: refused: its backup name f.c.bak is also a file to re-indent; the file is "
        "left as it is\n";
    const std::string refused_temporary =
        "braxle: f.c: refused: its temporary name f.c.tmp is also a file to re-indent; the file "
        "is left as it is\n";
    struct {
        std::vector<std::string> args;
        const char* other;  // the file that is f.c's backup or temporary name
        std::string err;
    } const cases[] = {
        {{"f.c.bak", "f.c"}, "f.c.bak", refused_backup},
        {{"f.c", "f.c.bak"}, "f.c.bak", refused_backup},
        {{"f.c", "f.c.tmp"}, "f.c.tmp", refused_temporary},
        {{"f.c.tmp", "f.c"}, "f.c.tmp", refused_temporary},
        {{"f.c", "link.c"}, "f.c.bak", refused_backup},  // link.c leads to f.c.bak
        {{"f.c", "sub/../f.c.bak"}, "f.c.bak", refused_backup},
        {{"--no-backup", "f.c", "f.c.tmp"}, "f.c.tmp", refused_temporary},
    };
    ASSERT_EQ(mkdir("sub", 0755), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        for (const char* name : {"f.c.bak", "f.c.tmp", "f.c.bak.bak", "f.c.tmp.bak", "link.c"}) {
            unlink(name);
        }
        write_file("f.c", OLD_TEXT);
        write_file(c.other, other_text);
        ASSERT_EQ(symlink("f.c.bak", "link.c"), 0);
        ops_ = &install_fake_disk();
        EXPECT_EQ(run(c.args), 1);
        EXPECT_EQ(captured_stderr(), c.err);
        EXPECT_EQ(read_file("f.c"), OLD_TEXT);
        EXPECT_FALSE(entry_exists("f.c.tmp") && std::string(c.other) != "f.c.tmp");
        // The other file was re-indented, its own old text kept beside it.
        EXPECT_EQ(read_file(c.other), reindent_text(other_text).output);
        if (c.args[0] != "--no-backup") {
            EXPECT_EQ(read_file(c.other + ".bak"s), other_text);
        }
    }
    // Without a backup, the backup name is nobody's business: both files are re-indented.
    unlink("f.c.bak.bak");
    write_file("f.c", OLD_TEXT);
    write_file("f.c.bak", other_text);
    ops_ = &install_fake_disk();
    EXPECT_EQ(run({"--no-backup", "f.c", "f.c.bak"}), 0);
    EXPECT_EQ(read_file("f.c"), NEW_TEXT);
    EXPECT_EQ(read_file("f.c.bak"), reindent_text(other_text).output);
}

// A directory of the tree swapped for a symbolic link to a directory outside it, after the walk
// has listed it, is never followed: what is outside stays byte for byte as it was.
TEST_F(Formatter, DirectorySwappedForALinkIsNeverFollowed) {
    struct {
        const char* name;
        disk_call call;
        const char* suffix;
        int status;
        const char* moved_text;  // what the walked directory's file holds afterwards
    } const cases[] = {
        // Swapped before the batch opens the directory again: the file is refused.
        {"after the listing", disk_call::list_directory, "tree/sub", 1, OLD_TEXT},
        // Swapped while the batch holds the directory open: the file walked is re-indented
        // where it now is.
        {"while the file is opened", disk_call::open, "tree/sub/a.c", 0, NEW_TEXT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        remove_tree(dir_ + "/tree");
        remove_tree(dir_ + "/outside");
        ASSERT_EQ(mkdir("tree", 0755), 0);
        ASSERT_EQ(mkdir("tree/sub", 0755), 0);
        ASSERT_EQ(mkdir("outside", 0755), 0);
        write_file("tree/sub/a.c", OLD_TEXT);
        write_file("outside/a.c", OLD_TEXT);
        ops_ = &install_fake_disk();
        before_call(c.call, c.suffix, [] {
            ASSERT_EQ(rename("tree/sub", "tree/moved"), 0);
            ASSERT_EQ(symlink("../outside", "tree/sub"), 0);
        });
        EXPECT_EQ(run({"tree"}), c.status);
        if (c.status != 0) {
            EXPECT_EQ(captured_stderr(),
                      "braxle: tree/sub/a.c: changed during the run; left as it is\n");
        }
        EXPECT_EQ(list_dir("outside"), (std::vector<std::string>{"a.c"}));
        EXPECT_EQ(read_file("outside/a.c"), OLD_TEXT);
        EXPECT_EQ(read_file("tree/moved/a.c"), c.moved_text);
    }
}

// The fake disk's fstat, except that the directory whose inode number is `remounted_directory`
// is said to be on another device: as if a file system were mounted over that directory of the
// tree, its own directory having the same inode number.
const file_ops* table_beneath_remount = nullptr;
std::atomic<ino_t> remounted_directory{0};

int fstat_seeing_remount(int fd, struct stat* info) {
    const int result = table_beneath_remount->fstat(fd, info);
    if (result == 0 && S_ISDIR(info->st_mode) && remounted_directory != 0 &&
        info->st_ino == remounted_directory) {
        info->st_dev ^= 1;
    }
    return result;
}

// A directory the walk listed is opened again for its batch and taken only when it is the very
// directory the walk saw (the same device and inode), reached without a link: a link swapped in
// for it counts as a change even when it leads to that same directory, and so does a directory
// with the same inode number on another device; an operand that has become a link to itself
// (ELOOP) has changed too. Each change is made as the walk ends, before the batch opens the
// directories again; the file the walk found is left as it is, wherever it now is.
TEST_F(Formatter, DirectoryOpenedAgainMustBeTheOneWalked) {
    struct {
        const char* name;
        void (*change)();
        const char* walked_file;  // where the file the walk found is afterwards
    } const cases[] = {
        {"a link to the same directory",
         [] {
             ASSERT_EQ(rename("tree/sub", "tree/real"), 0);
             ASSERT_EQ(symlink("real", "tree/sub"), 0);
         },
         "tree/real/a.c"},
        {"the same inode on another device",
         [] {
             struct stat info;
             ASSERT_EQ(stat("tree/sub", &info), 0);
             remounted_directory = info.st_ino;
         },
         "tree/sub/a.c"},
        {"the operand a link to itself",
         [] {
             ASSERT_EQ(rename("tree", "moved"), 0);
             ASSERT_EQ(symlink("tree", "tree"), 0);
         },
         "moved/sub/a.c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        remove_tree(dir_ + "/tree");
        remove_tree(dir_ + "/moved");
        ASSERT_EQ(mkdir("tree", 0755), 0);
        ASSERT_EQ(mkdir("tree/sub", 0755), 0);
        write_file("tree/sub/a.c", OLD_TEXT);
        remounted_directory = 0;
        table_beneath_remount = &install_fake_disk();
        file_ops remounting = *table_beneath_remount;
        remounting.fstat = fstat_seeing_remount;
        ops_ = &remounting;
        // The walk's last call: the operand closed once everything below it is listed.
        before_call(disk_call::close, "tree", c.change);
        EXPECT_EQ(run({"tree"}), 1);
        EXPECT_EQ(captured_stderr(),
                  "braxle: tree/sub/a.c: changed during the run; left as it is\n");
        EXPECT_EQ(read_file(c.walked_file), OLD_TEXT);
        EXPECT_EQ(list_dir(parent_directory(c.walked_file)), (std::vector<std::string>{"a.c"}));
        ops_ = &install_fake_disk();
    }
    remounted_directory = 0;
}

TEST(Filter, StandardInputToStandardOutput) {
    struct {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string out;
        std::string err;
    } const cases[] = {
        {"re-indents", {"-"}, OLD_TEXT, 0, NEW_TEXT, ""},
        {"check", {"--check", "-"}, OLD_TEXT, 1, "<stdin>\n", ""},
        {"check, nothing to change", {"-c", "-"}, NEW_TEXT, 0, "", ""},
        {"check, the name ended by a NUL byte", {"-c", "-z", "-"}, OLD_TEXT, 1, "<stdin>\0"s, ""},
        {"diff",
         {"-d", "-"},
         "{\nx;\n}\n",
         1,
         "--- <stdin>\n+++ <stdin>\n@@ -1,3 +1,3 @@\n {\n-x;\n+    x;\n }\n",
         ""},
        {"refused",
         {"-"},
         "a;\n\0\n"s,
         1,
         "",
         "braxle: <stdin>:2: holds a NUL byte; nothing is written\n"},
        {"an unresolved conflict",
         {"--style=aligned", "-"},
         "{\n<<<<<<< HEAD\nx;\n=======\ny;\n>>>>>>> topic\n}\n",
         1,
         "",
         "braxle: <stdin>:2: unresolved merge conflict; nothing is written\n"},
        {"an unresolved conflict, checked under its name",
         {"--check", "--stdin-name=src/c.c", "-"},
         "{\nx;\n=======\n",
         2,
         "",
         "braxle: src/c.c:3: unresolved merge conflict; nothing is written\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = make_scratch_dir();
        ASSERT_EQ(mkdir((dir + "/src").c_str(), 0755), 0);
        write_file(dir + "/in", c.input);
        launch from_file;
        from_file.stdin_fd = open((dir + "/in").c_str(), O_RDONLY);
        run_result result = run_tool(dir, c.args, from_file);
        close(from_file.stdin_fd);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"in", "src"}));
        remove_tree(dir);
    }
}

// --check writes each name on a line of its own, quoted as git quotes it when it holds a control
// character, a double quote, a backslash or a byte above 127; with -z, as it is and ended by a
// NUL byte. Either way a directory "z<newline>t" holding a victim.c that needs a change cannot
// pass for t/victim.c, which needs none.
TEST(CheckNames, QuotedOrEndedByNul) {
    std::string dir = make_scratch_dir();
    for (const char* sub : {"/t", "/z\nt"}) {
        ASSERT_EQ(mkdir((dir + sub).c_str(), 0755), 0);
    }
    for (const char* name : {"t/q\"uote.c", "t/sp ace.c", "t/\xff.c", "z\nt/victim.c"}) {
        write_file(dir + "/" + name, OLD_TEXT);
    }
    write_file(dir + "/t/victim.c", NEW_TEXT);
    const std::string missing = "no\nsuch.c";
    // On standard error a name with a control byte is quoted too, so that it cannot write to
    // the terminal.
    const std::string missing_message =
        "braxle: \"no\\nsuch.c\": can't open: No such file or directory\n";
    struct {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
        char name_end;
    } const cases[] = {
        {"quoted",
         {"--check", "t", "z\nt"},
         1,
         "\"t/q\\\"uote.c\"\nt/sp ace.c\n\"t/\\377.c\"\n\"z\\nt/victim.c\"\n",
         "",
         '\n'},
        {"ended by NUL bytes",
         {"-z", "--check", "t", "z\nt"},
         1,
         "t/q\"uote.c\0t/sp ace.c\0t/\xff.c\0z\nt/victim.c\0"s,
         "",
         '\0'},
        {"a message quotes a name with a control byte",
         {"-c", "t/sp ace.c", missing},
         2,
         "t/sp ace.c\n",
         missing_message,
         '\n'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        run_result result = run_tool(dir, c.args);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        // Split as a reader splits it, no entry is the name of the file that needs no change.
        std::string::size_type start = 0, end;
        while ((end = result.out.find(c.name_end, start)) != std::string::npos) {
            EXPECT_NE(result.out.substr(start, end - start), "t/victim.c");
            start = end + 1;
        }
        EXPECT_EQ(start, result.out.size()) << "the last name is not ended";
    }
    EXPECT_EQ(read_file(dir + "/z\nt/victim.c"), OLD_TEXT);
    remove_tree(dir);
}

// A tree as people have them: nested and hidden directories, links to files and directories, a
// file that is refused and one that needs no change.
class Tree : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = make_scratch_dir();
        for (const char* sub : {"/src", "/src/lib", "/src/lib/deep", "/src/.git", "/other"}) {
            ASSERT_EQ(mkdir((dir_ + sub).c_str(), 0755), 0);
        }
        files_ = {
            {"src/main.c", OLD_TEXT},
            {"src/tidy.h", TIDY_TEXT},
            {"src/lib/util.c", "{\nx;\n\n\ny;\n}\n"},
            {"src/lib/deep/nul.c", "a;\n\0;\n"s},
            {"src/lib/notes.txt", "{\nnot C\n}\n"},
            {"src/.git/hook.c", OLD_TEXT},
            {"src/.hidden.c", OLD_TEXT},
            {"other/target.c", OLD_TEXT},
        };
        for (const auto& [name, text] : files_) {
            write_file(path(name), text);
        }
        ASSERT_EQ(symlink("../other/target.c", path("src/link.c").c_str()), 0);
        ASSERT_EQ(symlink("../other", path("src/linkdir").c_str()), 0);
    }
    void TearDown() override { remove_tree(dir_); }
    std::string path(const std::string& name) { return dir_ + "/" + name; }

    std::string dir_;
    std::map<std::string, std::string> files_;
};

TEST_F(Tree, EveryFileAsTheSingleFileRunWouldLeaveIt) {
    for (const char* jobs : {"1", "2"}) {
        SCOPED_TRACE(std::string("jobs ") + jobs);
        TearDown();
        SetUp();
        run_result result = run_tool(dir_, {"-j", jobs, "src"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err,
                  "braxle: src/lib/deep/nul.c:2: holds a NUL byte; the file is left as it is\n");
        EXPECT_EQ(read_file(path("src/main.c")), NEW_TEXT);
        EXPECT_EQ(read_file(path("src/main.c.bak")), OLD_TEXT);
        EXPECT_EQ(read_file(path("src/lib/util.c")), "{\n    x;\n    \n    y;\n}\n");
        EXPECT_EQ(read_file(path("src/lib/util.c.bak")), files_["src/lib/util.c"]);
        EXPECT_EQ(list_dir(path("src")),
                  (std::vector<std::string>{".git", ".hidden.c", "lib", "link.c", "linkdir",
                                            "main.c", "main.c.bak", "tidy.h"}));
        EXPECT_EQ(list_dir(path("src/lib/deep")), std::vector<std::string>{"nul.c"});
        for (const char* untouched : {"src/tidy.h", "src/lib/deep/nul.c", "src/lib/notes.txt",
                                      "src/.git/hook.c", "src/.hidden.c", "other/target.c"}) {
            EXPECT_EQ(read_file(path(untouched)), files_[untouched]) << untouched;
        }
        EXPECT_EQ(list_dir(path("other")), std::vector<std::string>{"target.c"});

        // Nothing is left to change, and the check says so.
        run_result check =
            run_tool(dir_, {"--check", "src/main.c", "src/lib/util.c", "src/tidy.h"});
        EXPECT_EQ(check.status, 0);
        EXPECT_EQ(check.out, "");
    }
}

// Killed at any moment of a tree run, then run again: every file ends with its new text, the
// old text under the backup name, and no temporary file is left.
TEST_F(Tree, KilledAtAnyMomentNoTextIsLost) {
    std::string big;
    for (int line = 0; line < 4000; ++line) {
        big += line % 3 == 0 ? "{\n" : line % 3 == 1 ? "\tx = \"}\";\n" : "}\n";
    }
    std::string big_new = reindent_text(big).output;
    std::vector<std::string> names;
    for (int file = 0; file < 60; ++file) {
        names.push_back("src/lib/f" + std::to_string(file) + ".c");
    }
    std::mt19937 random(20261213);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (const std::string& name : names) {
            write_file(path(name), big);
            unlink(path(name + ".bak").c_str());
        }
        std::string capture = make_scratch_dir();
        pid_t child =
            start_tool(dir_, {"-j", "2", "src/lib"}, launch(), capture + "/out", capture + "/err");
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 60000));
        kill(child, SIGKILL);
        int wait_status = 0;
        ASSERT_EQ(waitpid(child, &wait_status, 0), child);
        for (const std::string& name : names) {
            std::string text = read_file(path(name));
            ASSERT_TRUE(text == big || text == big_new) << name << " holds neither text";
        }
        run_result again = run_tool(dir_, {"src/lib"});
        EXPECT_EQ(again.status, 1);  // nul.c is refused every time
        for (const std::string& name : names) {
            EXPECT_EQ(read_file(path(name)), big_new) << name;
            EXPECT_EQ(read_file(path(name + ".bak")), big) << name;
            EXPECT_FALSE(entry_exists(path(name + ".tmp"))) << name;
        }
        remove_tree(capture);
    }
}

// The same over a tree of several batches, with and without backups: killed while one batch's
// later steps run beside the next batch's re-indenting, no text is lost either.
TEST_F(Tree, KilledAtAnyMomentOfSeveralBatchesNoTextIsLost) {
    std::vector<std::string> names;
    for (std::size_t file = 0; file < BATCH_FILES + 200; ++file) {  // two batches
        char name[32];
        std::snprintf(name, sizeof name, "other/f%04zu.c", file);
        names.push_back(name);
    }
    std::mt19937 random(20261214);
    for (int round = 0; round < 4; ++round) {
        const bool backup = round % 2 == 0;
        SCOPED_TRACE("round " + std::to_string(round) + (backup ? "" : ", --no-backup"));
        for (const std::string& name : names) {
            write_file(path(name), OLD_TEXT);
            unlink(path(name + ".bak").c_str());
        }
        std::vector<std::string> args = {"other"};
        if (!backup) {
            args.insert(args.begin(), "--no-backup");
        }
        std::string capture = make_scratch_dir();
        pid_t child = start_tool(dir_, args, launch(), capture + "/out", capture + "/err");
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 1000000));
        kill(child, SIGKILL);
        int wait_status = 0;
        ASSERT_EQ(waitpid(child, &wait_status, 0), child);
        for (const std::string& name : names) {
            std::string text = read_file(path(name));
            ASSERT_TRUE(text == OLD_TEXT || text == NEW_TEXT) << name << " holds neither text";
            if (backup && text == NEW_TEXT) {
                EXPECT_EQ(read_file(path(name + ".bak")), OLD_TEXT) << name;
            }
        }
        run_result again = run_tool(dir_, args);
        EXPECT_EQ(again.status, 0);
        EXPECT_EQ(again.err, "");
        for (const std::string& name : names) {
            EXPECT_EQ(read_file(path(name)), NEW_TEXT) << name;
            EXPECT_FALSE(entry_exists(path(name + ".tmp"))) << name;
        }
        remove_tree(capture);
    }
}

// On a terminal, a run with more files than the terminal has rows shows a progress line,
// rewritten in place and cleared at the end; with standard error anywhere else, nothing.
TEST_F(Tree, ProgressOnATerminalOnly) {
    int terminal = -1, screen = -1;
    ASSERT_TRUE(open_terminal(&terminal, &screen, 2));
    launch on_terminal;
    on_terminal.stderr_fd = screen;
    run_result result =
        run_tool(dir_, {"--check", "src/main.c", "src/tidy.h", "src/lib/util.c"}, on_terminal);
    close(screen);
    std::string shown;
    char buffer[4096];
    ssize_t got;
    while ((got = read(terminal, buffer, sizeof buffer)) > 0) {
        shown.append(buffer, static_cast<std::size_t>(got));
    }
    close(terminal);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "src/main.c\nsrc/lib/util.c\n");
    EXPECT_NE(shown.find("\rbraxle: 3 of 3 files, "), std::string::npos) << shown;
    EXPECT_EQ(shown.substr(shown.size() - 4), "\r\033[K");

    run_result elsewhere =
        run_tool(dir_, {"--check", "src/main.c", "src/tidy.h", "src/lib/util.c"});
    EXPECT_EQ(elsewhere.err, "");
}

// A run never waits for a lock while it holds another: two runs over the same files in
// opposite orders would wait for each other for ever. Here another holder keeps b.c locked; the
// run finishes a.c and lets its lock go before it waits for b.c.
TEST(FormatterLocks, NoLockIsHeldWhileWaitingForAnother) {
    std::string dir = make_scratch_dir();
    write_file(dir + "/a.c", OLD_TEXT);
    write_file(dir + "/b.c", OLD_TEXT);
    int held = open((dir + "/b.c").c_str(), O_RDONLY);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    std::string capture = make_scratch_dir();
    pid_t child =
        start_tool(dir, {"-j", "1", "a.c", "b.c"}, launch(), capture + "/out", capture + "/err");
    // a.c is done and its lock let go while the run waits for b.c (a slow machine gets time).
    bool a_released = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!a_released && std::chrono::steady_clock::now() < deadline) {
        int other = open((dir + "/a.c").c_str(), O_RDONLY);
        a_released = read_file(dir + "/a.c") == NEW_TEXT && flock(other, LOCK_EX | LOCK_NB) == 0;
        close(other);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(a_released) << "a.c is still locked, or not done, while the run waits for b.c";
    close(held);  // lets the run have b.c
    int wait_status = 0;
    ASSERT_TRUE(wait_within(child, &wait_status, RUN_TIME_LIMIT));
    EXPECT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0);
    EXPECT_EQ(read_file(dir + "/b.c"), NEW_TEXT);
    EXPECT_EQ(read_file(capture + "/err"), "");
    remove_tree(capture);
    remove_tree(dir);
}

// The same over a tree of several batches, where a batch's later steps may run beside the next
// batch's re-indenting: a file whose lock another holds, in the second batch, is waited for only
// once every other file of its batch and of the batch before is done and let go, and nothing of
// the next batch is touched before; once the lock is let go, the run ends as usual.
TEST(FormatterLocks, NoLockIsHeldWhileWaitingForAnotherAcrossBatches) {
    std::string dir = make_scratch_dir();
    std::vector<std::string> names;
    for (int file = 0; file < 2200; ++file) {
        char name[32];
        std::snprintf(name, sizeof name, "/f%04d.c", file);
        names.push_back(dir + name);
        write_file(names.back(), OLD_TEXT);
    }
    const std::size_t locked = BATCH_FILES + 500;
    int held = open(names[locked].c_str(), O_RDONLY);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    std::string capture = make_scratch_dir();
    pid_t child = start_tool(dir, {"."}, launch(), capture + "/out", capture + "/err");
    auto done_and_free = [&](std::size_t index) {
        int other = open(names[index].c_str(), O_RDONLY);
        bool free = read_file(names[index]) == NEW_TEXT && flock(other, LOCK_EX | LOCK_NB) == 0;
        close(other);
        return free;
    };
    bool waiting_alone = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!waiting_alone && std::chrono::steady_clock::now() < deadline) {
        waiting_alone = done_and_free(2 * BATCH_FILES - 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(waiting_alone) << "the last file of the second batch is not done";
    for (std::size_t index = 0; index < 2 * BATCH_FILES; ++index) {
        if (index != locked) {
            EXPECT_TRUE(done_and_free(index)) << names[index] << " is locked or not done";
        }
    }
    EXPECT_EQ(read_file(names[locked]), OLD_TEXT);
    EXPECT_EQ(read_file(names[2 * BATCH_FILES]), OLD_TEXT) << "the third batch began";
    EXPECT_FALSE(entry_exists(names[2 * BATCH_FILES] + ".tmp")) << "the third batch began";
    close(held);  // lets the run have the file
    int wait_status = 0;
    ASSERT_TRUE(wait_within(child, &wait_status, RUN_TIME_LIMIT));
    EXPECT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0);
    for (const std::string& name : names) {
        EXPECT_EQ(read_file(name), NEW_TEXT) << name;
        EXPECT_EQ(read_file(name + ".bak"), OLD_TEXT) << name;
    }
    EXPECT_EQ(read_file(capture + "/err"), "");
    remove_tree(capture);
    remove_tree(dir);
}

// Whatever the limits, a batch plan keeps within them: a rewriting batch holds two descriptors
// per file and one per I/O thread beside its sources, a checking worker one, and a pipelined
// plan room for two batches; the threads besides the calling one fit the room; and where
// nothing is short, the run gets what it asks.
TEST(BatchPlan, KeepsWithinItsLimits) {
    constexpr std::size_t ample = 4 * BATCH_FILES;
    constexpr std::size_t roomy = 8 * BATCH_FILES;  // two full batches at once
    const struct {
        std::size_t free;
        bool rewriting;
        std::size_t jobs;
        std::size_t files;
        std::size_t thread_room;
    } cases[] = {
        {27, true, 2, 300, SIZE_MAX},      {59, true, 1, 100, SIZE_MAX},
        {4, true, 4, 10, SIZE_MAX},        {3, true, 4, 10, SIZE_MAX},
        {ample, true, 8, 5000, SIZE_MAX},  {ample, true, 8, 5000, 0},
        {ample, true, 8, 5000, 3},         {ample, true, 1, 1, SIZE_MAX},
        {ample, true, 4, 0, SIZE_MAX},     {2, false, 8, 100, SIZE_MAX},
        {ample, false, 8, 100, SIZE_MAX},  {roomy, true, 2, 5000, SIZE_MAX},
        {roomy, true, 2, 5000, 32},        {roomy, true, 2, 5000, 1},
        {roomy, false, 2, 5000, SIZE_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("free " + std::to_string(c.free) + ", jobs " + std::to_string(c.jobs) +
                     ", files " + std::to_string(c.files) + ", room " +
                     std::to_string(c.thread_room) + (c.rewriting ? ", rewriting" : ", checking"));
        descriptor_budget budget;
        budget.free = c.free;
        const batch_plan plan = plan_batches(budget, c.rewriting, c.jobs, c.files, c.thread_room);
        EXPECT_GE(plan.files_per_batch, 1u);
        EXPECT_LE(plan.files_per_batch, BATCH_FILES);
        EXPECT_GE(plan.workers, 1u);
        EXPECT_LE(plan.workers, std::max<std::size_t>(std::min(c.jobs, c.files), 1));
        EXPECT_GE(plan.io_threads, 1u);
        EXPECT_LE(
            (plan.workers - 1) + (c.rewriting ? plan.io_threads - 1 : 0) + (plan.pipelined ? 1 : 0),
            c.thread_room);
        if (c.rewriting) {
            EXPECT_LE(plan.files_per_batch * descriptors_per_file(true), c.free);
            EXPECT_LE((descriptors_per_file(true) - 1) * plan.files_per_batch + plan.io_threads,
                      c.free);
            EXPECT_LE(plan.io_threads, plan.files_per_batch);
            if (plan.pipelined) {
                EXPECT_LE(2 * descriptors_per_file(true) * plan.files_per_batch + plan.io_threads,
                          c.free);
            }
        } else {
            EXPECT_FALSE(plan.pipelined);
            EXPECT_LE(plan.workers + plan.files_per_batch, c.free);
        }
        if (c.free == ample && c.thread_room == SIZE_MAX) {
            EXPECT_EQ(plan.workers, std::max<std::size_t>(std::min(c.jobs, c.files), 1));
            EXPECT_EQ(plan.files_per_batch, BATCH_FILES);
            EXPECT_EQ(plan.io_threads > 1, c.rewriting && c.files > 1);
        }
        if (c.free == roomy && c.thread_room == SIZE_MAX) {
            EXPECT_EQ(plan.files_per_batch, BATCH_FILES);
            EXPECT_EQ(plan.pipelined, c.rewriting);
        }
    }
}

// A formatter run over the tree "tree" in the current directory under the limits on descriptors
// `soft` and `hard`, made in a child process, so that the limits (which the run raises) stay the
// child's: whether they could be set, the run's status, how many batches its files took and the
// soft limit the run left.
struct limited_run {
    bool limits_set = false;
    int status = -1;
    int batches = 0;
    rlim_t soft_after = 0;
};

limited_run run_under_descriptor_limits(rlim_t soft, rlim_t hard) {
    limited_run result;
    int channel[2];
    if (pipe(channel) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return result;
    }
    const pid_t child = fork();
    if (child < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return result;
    }
    if (child == 0) {
        // Open besides the standard streams: the pipe's end alone, as in a process just started.
        close(channel[0]);
        dup2(channel[1], 3);
        closefrom(4);
        limited_run made;
        const struct rlimit limits = {soft, hard};
        made.limits_set = setrlimit(RLIMIT_NOFILE, &limits) == 0;
        if (made.limits_set) {
            const file_ops& ops = install_fake_disk();
            made.status = call_with_args({"--no-backup", "tree"}, [&](int argc, char** argv) {
                return run_command(ops, argc, argv);
            });
            // Without backups, a batch syncs the directory once, after its renames.
            made.batches = call_count(disk_call::fsync, "tree");
            struct rlimit after = {};
            getrlimit(RLIMIT_NOFILE, &after);
            made.soft_after = after.rlim_cur;
        }
        const bool told = write(3, &made, sizeof made) == static_cast<ssize_t>(sizeof made);
        _exit(told ? 0 : 1);
    }
    close(channel[1]);
    const bool heard =
        read(channel[0], &result, sizeof result) == static_cast<ssize_t>(sizeof result);
    close(channel[0]);
    int wait_status = 0;
    EXPECT_EQ(waitpid(child, &wait_status, 0), child);
    EXPECT_TRUE(heard && WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0)
        << "the child that made the run ended without saying what it did";
    return result;
}

// A soft limit on descriptors below the hard one is raised as far as the hard one allows toward
// what two full batches want, and the batches grow into it: 100 files, three descriptors each,
// are one batch where the hard limit lets the soft one rise far enough, two where it rises to
// 160, and at least five where it cannot rise from 64.
TEST(DescriptorBudget, SoftLimitIsRaisedTowardTheHardOneForLargerBatches) {
    const std::string dir = make_scratch_dir();
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // Two full batches want more than the highest hard limit below.
    ASSERT_GT(2 * descriptors_per_file(true) * BATCH_FILES, 4096u);
    const struct {
        rlim_t soft, hard;
        rlim_t soft_after;
        int fewest_batches, most_batches;
    } cases[] = {
        {64, 64, 64, 5, 100},
        {64, 160, 160, 2, 2},
        {64, 4096, 4096, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("soft " + std::to_string(c.soft) + ", hard " + std::to_string(c.hard));
        remove_tree(dir + "/tree");
        ASSERT_EQ(mkdir("tree", 0755), 0);
        for (int file = 0; file < 100; ++file) {
            write_file("tree/f" + std::to_string(file) + ".c", OLD_TEXT);
        }
        const limited_run result = run_under_descriptor_limits(c.soft, c.hard);
        if (!result.limits_set) {
            std::printf("not checked (this user may not set a hard limit of %lu descriptors)\n",
                        static_cast<unsigned long>(c.hard));
            continue;
        }
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.soft_after, c.soft_after);
        EXPECT_GE(result.batches, c.fewest_batches);
        EXPECT_LE(result.batches, c.most_batches);
        for (int file = 0; file < 100; ++file) {
            EXPECT_EQ(read_file("tree/f" + std::to_string(file) + ".c"), NEW_TEXT) << file;
        }
        EXPECT_EQ(list_dir("tree").size(), 100u);
    }
    EXPECT_EQ(chdir("/"), 0);
    remove_tree(dir);
}

}  // namespace
