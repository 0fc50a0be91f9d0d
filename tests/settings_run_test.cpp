// Settings files in formatter runs, the filter and --print-settings: which files each run
// changes and how, what it says, and its status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "command/dispatch.h"
#include "fake_disk.h"
#include "test_support.h"
#include "tool_runner.h"

namespace {

// A source that needs a change, with a blank line inside a block to tell --bare-blank-lines.
const std::string TEXT = "{\n\tx;\n\n\ty;\n}\n";
// The paths are relative to the scratch directory that SetUp makes current. outcome() looks at
// these five and nothing else, so a test can add helper files such as "elsewhere" or "in" without
// changing what it expects. Their places matter: one at the top, two at different depths below sub
// and two below vendor, so nearest-file rules and directory exclusions can be told apart.
const std::vector<std::string> SOURCES = {"a.c", "sub/b.c", "sub/deep/c.c", "vendor/lib/w.c",
                                          "vendor/v.c"};

// Fixture for tests that run with a scratch directory as the current directory. A test builds its
// files with make_tree(), installs a fake disk into ops_, calls run(), then compares the captured
// output and outcome(). The current directory belongs to the whole process, so two of these tests
// cannot share one process at the same time.
class Settings : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = make_scratch_dir();
        // Being inside the scratch directory lets operands, settings paths and expected messages
        // use the same short names, such as sub/.braxle. A fatal failure here makes the test
        // framework skip the test body, so no test writes its files into some other directory.
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override {
        // The process leaves the scratch directory before it is deleted, so that its current
        // directory still exists afterwards. The check is a non-fatal one, so the removal is tried
        // even when the change of directory fails.
        EXPECT_EQ(chdir("/"), 0);
        remove_tree(dir_);
    }
    // The tree afresh: every source, and `settings` (path of each .braxle, its text).
    void make_tree(const std::map<std::string, std::string>& settings) {
        // Tests call this once per case, so what the last case left must go: an old FILE.bak would
        // make outcome() report a backup that the present run did not make. The names are gathered
        // before the first removal, so the loop does not walk a directory while emptying it.
        for (const std::string& name : list_dir(".")) {
            remove_tree(name);
        }
        // mkdir makes one level at a time, so each parent stands before its children. A failed
        // assertion returns from this function only; the calling test goes on.
        for (const char* sub : {"sub", "sub/deep", "vendor", "vendor/lib"}) {
            ASSERT_EQ(mkdir(sub, 0755), 0);
        }
        for (const std::string& source : SOURCES) {
            write_file(source, TEXT);
        }
        // Written last, when the directories exist. A path can name any file in them, not just a
        // .braxle: one case uses it for the target of a symbolic link.
        for (const auto& [path, text] : settings) {
            write_file(path, text);
        }
    }
    // What became of each source that changed: "indented" or "bare", and ", no backup" when it
    // has no FILE.bak. An unchanged source must have no FILE.bak either.
    static std::map<std::string, std::string> outcome() {
        // The expected texts come from the formatter's own function, so outcome() tells which
        // options a run applied, not whether the indentation is right. The two forms part at the
        // blank line in TEXT: the indented form puts four spaces on it.
        const std::string indented = reindent_text(TEXT).output;
        const std::string bare = reindent_text(TEXT, true).output;
        std::map<std::string, std::string> changed;
        for (const std::string& source : SOURCES) {
            const std::string text = read_file(source);
            const bool backup = entry_exists(source + ".bak");
            // A source that still equals TEXT is left out of the map, so an empty map means that
            // no source changed. A backup beside such a source fails the test here, because the
            // map would have no place to show it.
            if (text == TEXT) {
                EXPECT_FALSE(backup) << source;
                continue;
            }
            // A text that is neither form becomes "other", which no expected map contains, so a
            // half-written or wrongly formatted source fails the comparison with its name shown.
            std::string form = text == indented ? "indented" : text == bare ? "bare" : "other";
            changed[source] = form + (backup ? "" : ", no backup");
        }
        return changed;
    }
    // Goes through the command dispatcher, as a command line would, and returns the exit status.
    // The arguments are without the program name. ops_ is dereferenced here, so a fake disk must
    // be installed first.
    int run(std::vector<std::string> args) {
        return call_with_args(
            std::move(args), [&](int argc, char** argv) { return run_command(*ops_, argc, argv); });
    }

    std::string dir_;
    // Null until a test installs a fake disk. SetUp leaves that to the tests because those with a
    // table want a new one for each case.
    const file_ops* ops_ = nullptr;
};

// The result when every source is handled with the default settings, which include keeping a
// backup.
const std::map<std::string, std::string> ALL_INDENTED = {
    {"a.c", "indented"},          {"sub/b.c", "indented"},
    {"sub/deep/c.c", "indented"}, {"vendor/lib/w.c", "indented"},
    {"vendor/v.c", "indented"},
};

// Two rules run through the table. For options, the nearest settings file counts alone:
// sub/.braxle with just a comment puts sub/deep/c.c back on the defaults. Exclusions from above
// still hold, so vendor/.braxle cannot bring vendor back. A settings file that cannot be used
// loses its exclusions too: with "style = fancy" and "exclude = sub/" at the top, sub/deep/c.c is
// still handled under its own file, while the files governed by the bad one stay as they are.
TEST_F(Settings, FormatterRuns) {
    struct {
        const char* name;
        std::map<std::string, std::string> settings;
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
        std::map<std::string, std::string> changed;
        std::function<void()> arrange = nullptr;  // before the run, once the fake disk is in
    } const cases[] = {
        {"no settings file", {}, {"."}, 0, "", "", ALL_INDENTED},
        {"the nearest settings file wins, whole",
         {{".braxle", "bare-blank-lines = true\nbackup = false\n"},
          {"sub/.braxle", "style = plain\n"}},
         {"."},
         0,
         "",
         "",
         {{"a.c", "bare, no backup"},
          {"sub/b.c", "indented"},
          {"sub/deep/c.c", "indented"},
          {"vendor/lib/w.c", "bare, no backup"},
          {"vendor/v.c", "bare, no backup"}}},
        {"the same for files named one by one",
         {{".braxle", "bare-blank-lines = yes\nbackup = off\n"}, {"sub/.braxle", "# nothing\n"}},
         {"a.c", "sub/deep/c.c"},
         0,
         "",
         "",
         {{"a.c", "bare, no backup"}, {"sub/deep/c.c", "indented"}}},
        {"options on the command line win",
         {{".braxle", "bare-blank-lines = true\nbackup = false\n"}},
         {"--no-bare-blank-lines", "--backup", "."},
         0,
         "",
         "",
         ALL_INDENTED},
        {"the last of --backup and --no-backup wins over the file",
         {{".braxle", "bare-blank-lines = false\nbackup = true\n"}},
         {"--backup", "--bare-blank-lines", "--no-backup", "a.c"},
         0,
         "",
         "",
         {{"a.c", "bare, no backup"}}},
        {"exclude a file by name, at any depth",
         {{".braxle", "exclude = b.c\n"}},
         {"-v", "."},
         0,
         "",
         "braxle: skipped (excluded by .braxle:1): ./sub/b.c\n./a.c\n./sub/deep/c.c\n"
         "./vendor/lib/w.c\n./vendor/v.c\n",
         {{"a.c", "indented"},
          {"sub/deep/c.c", "indented"},
          {"vendor/lib/w.c", "indented"},
          {"vendor/v.c", "indented"}}},
        {"exclude a directory: everything below it",
         {{".braxle", "# third-party code\n\nexclude = vendor/  # theirs\n"}},
         {"-v", "."},
         0,
         "",
         "braxle: skipped (excluded by .braxle:3): ./vendor\n./a.c\n./sub/b.c\n./sub/deep/c.c\n",
         {{"a.c", "indented"}, {"sub/b.c", "indented"}, {"sub/deep/c.c", "indented"}}},
        {"exclude with **",
         {{".braxle", "exclude = **/deep/*.c\nexclude = vendor/**/w.c\n"}},
         {"."},
         0,
         "",
         "",
         {{"a.c", "indented"}, {"sub/b.c", "indented"}, {"vendor/v.c", "indented"}}},
        {"patterns are relative to their settings file's directory",
         {{"sub/.braxle", "exclude = /b.c\n"}, {".braxle", "exclude = /deep\n"}},
         {"."},
         0,
         "",
         "",
         {{"a.c", "indented"},
          {"sub/deep/c.c", "indented"},
          {"vendor/lib/w.c", "indented"},
          {"vendor/v.c", "indented"}}},
        {"a directory excluded from above, though it has a settings file of its own",
         {{".braxle", "exclude = vendor\n"}, {"vendor/.braxle", "style = plain\n"}},
         {"vendor/v.c", "vendor", "a.c"},
         0,
         "",
         "",
         {{"a.c", "indented"}}},
        {"excluded files named as operands are skipped silently",
         {{".braxle", "exclude = vendor/\nexclude = sub/deep/\n"}},
         {"vendor/v.c", "sub/deep/c.c", "a.c"},
         0,
         "",
         "",
         {{"a.c", "indented"}}},
        {"and so are excluded names that do not exist",
         {{".braxle", "exclude = gone.c\n"}},
         {"gone.c", "a.c", "sub/gone.c"},
         0,
         "",
         "",
         {{"a.c", "indented"}}},
        {"-v names them",
         {{".braxle", "exclude = vendor/\n"}},
         {"-v", "vendor/v.c", "a.c"},
         0,
         "",
         "braxle: skipped (excluded by .braxle:1): vendor/v.c\na.c\n",
         {{"a.c", "indented"}}},
        {"--check never lists them",
         {{".braxle", "exclude = vendor/\n"}},
         {"--check", ".", "vendor/v.c"},
         1,
         "./a.c\n./sub/b.c\n./sub/deep/c.c\n",
         "",
         {}},
        {"nor --diff",
         {{".braxle", "exclude = *.c\n"}},
         {"--diff", ".", "vendor/v.c"},
         0,
         "",
         "",
         {}},
        {"a bad key leaves the files it governs alone, said once",
         {{"sub/.braxle", "style = plain\nstlye = aligned\n"}},
         {"-v", "."},
         2,
         "",
         "braxle: sub/.braxle:2: unknown key 'stlye'\n./a.c\n./vendor/lib/w.c\n./vendor/v.c\n",
         {{"a.c", "indented"}, {"vendor/lib/w.c", "indented"}, {"vendor/v.c", "indented"}}},
        {"a bad value; a settings file below it still governs its own files",
         {{".braxle", "style = fancy\nexclude = sub/\n"}, {"sub/deep/.braxle", "backup = no\n"}},
         {"."},
         2,
         "",
         "braxle: .braxle:1: bad value 'fancy' for style: plain or aligned\n",
         {{"sub/deep/c.c", "indented, no backup"}}},
        {"a bad settings file in --check",
         {{"vendor/.braxle", "backup = sometimes\n"}},
         {"--check", ".", "vendor/v.c"},
         2,
         "./a.c\n./sub/b.c\n./sub/deep/c.c\n",
         "braxle: vendor/.braxle:1: bad value 'sometimes' for backup: true or false\n",
         {}},
        {"an unreadable settings file",
         {{"sub/.braxle", "style = plain\n"}},
         {"sub", "a.c"},
         2,
         "",
         "braxle: sub/.braxle: can't read the settings: Permission denied\n",
         {{"a.c", "indented"}},
         [] { fail_call(disk_call::open, "/sub/.braxle", EACCES); }},
        {"a settings file that fails as it is read",
         {{"sub/.braxle", "style = plain\n"}},
         {"sub/b.c", "a.c"},
         2,
         "",
         "braxle: sub/.braxle: can't read the settings: Input/output error\n",
         {{"a.c", "indented"}},
         [] { fail_call(disk_call::read, "/sub/.braxle", EIO); }},
        {"a settings file that is a directory",
         {},
         {"."},
         2,
         "",
         "braxle: sub/deep/.braxle: can't read the settings: not a regular file\n",
         {{"a.c", "indented"},
          {"sub/b.c", "indented"},
          {"vendor/lib/w.c", "indented"},
          {"vendor/v.c", "indented"}},
         [] { ASSERT_EQ(mkdir("sub/deep/.braxle", 0755), 0); }},
        // A FIFO with no writer reads as empty: taken, it would give the defaults.
        {"a settings file that is a FIFO",
         {},
         {"sub", "a.c"},
         2,
         "",
         "braxle: sub/.braxle: can't read the settings: not a regular file\n",
         {{"a.c", "indented"}},
         [] { ASSERT_EQ(mkfifo("sub/.braxle", 0644), 0); }},
        {"a settings file swapped for a FIFO once it was looked at",
         {{"sub/.braxle", "backup = false\n"}},
         {"sub", "a.c"},
         2,
         "",
         "braxle: sub/.braxle: can't read the settings: not a regular file\n",
         {{"a.c", "indented"}},
         [] {
             // The swap happens at the moment of opening, after the path was looked at and found
             // to be a regular file. Only a check on what was actually opened can notice it. Taken
             // as an empty settings file, the FIFO would give the defaults and sub would be
             // re-indented with backups, but the case expects sub untouched.
             before_call(disk_call::open, "/sub/.braxle", [] {
                 ASSERT_EQ(unlink("sub/.braxle"), 0);
                 ASSERT_EQ(mkfifo("sub/.braxle", 0644), 0);
             });
         }},
        {"a settings file that is a symbolic link is not followed",
         {{"elsewhere", "backup = false\n"}},
         {"."},
         2,
         "",
         "braxle: sub/.braxle: can't read the settings: a symbolic link, which is never "
         "followed\n",
         {{"a.c", "indented"}, {"vendor/lib/w.c", "indented"}, {"vendor/v.c", "indented"}},
         [] { ASSERT_EQ(symlink("../elsewhere", "sub/.braxle"), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make_tree(c.settings);
        // A new fake disk for each case, so failures planned for one case do not reach the next.
        ops_ = &install_fake_disk();
        // This has to follow the installation because some of these steps plan failures or hooks
        // on the fake disk, and precede the run that meets them.
        if (c.arrange) {
            c.arrange();
        }
        // Status 2 outranks 1: the --check case with a bad vendor/.braxle lists three files that
        // need a change, which alone would give 1, and still expects 2.
        EXPECT_EQ(run(c.args), c.status);
        EXPECT_EQ(captured_stdout(), c.out);
        EXPECT_EQ(captured_stderr(), c.err);
        EXPECT_EQ(outcome(), c.changed);
    }
}

// A settings file that another user owns (one planted in a shared directory above the project,
// say) changes nothing a run does, neither what it does to the files nor its status, whatever
// it is (exclusions, no backups, a link, a FIFO, an unreadable file): it is passed over and
// said once, when it would have governed a file the run handles. The directories named in
// BRAXLE_TRUSTED_SETTINGS, or '*', make it obeyed.
TEST_F(Settings, OtherUsersSettingsFilesChangeNothing) {
    // Giving a file to another user needs root's rights. Skipping here leaves out the whole test,
    // including the filter and --print-settings part after the table.
    if (geteuid() != 0) {
        GTEST_SKIP() << "a settings file of another user can be made only as root";
    }
    // The message names the resolved directory, which can differ from dir_ when the scratch path
    // goes through a symbolic link.
    std::string real_dir;
    ASSERT_EQ(real_file_ops.realpath(dir_.c_str(), &real_dir), 0);
    // The full message for one ignored settings file. The first argument is the path as the run
    // prints it; the second is what follows the scratch directory in the path to trust: "" for the
    // top, "/sub" for sub. The number 65534 is written out, so it has to agree with NOBODY_UID.
    const auto passed_over = [&real_dir](const std::string& name, const std::string& directory) {
        return "braxle: " + name + ": not used: it belongs to another user (uid 65534); to use " +
               "it, add " + real_dir + directory + " to BRAXLE_TRUSTED_SETTINGS\n";
    };
    // Makes the entry `name` another user's.
    const auto theirs = [](const std::string& name) {
        // lchown changes a symbolic link itself. Plain chown would follow the link in one of the
        // cases below and give /etc/passwd to another user, as the test runs as root.
        ASSERT_EQ(lchown(name.c_str(), NOBODY_UID, NOBODY_GID), 0) << name;
    };
    // For the runs that name only a.c and sub: vendor is not an operand, so its sources stay as
    // they were.
    const std::map<std::string, std::string> all_but_vendor = {
        {"a.c", "indented"}, {"sub/b.c", "indented"}, {"sub/deep/c.c", "indented"}};
    // The status shows whether "exclude = *" was obeyed. Under --check with a.c and sub it is 1
    // when the file is passed over, since those sources need a change, and 0 when '*' makes it
    // trusted, since nothing is left to check. The operand a.c given twice in the backup case
    // shows that the message still comes once.
    struct {
        const char* name;
        std::map<std::string, std::string> settings;
        std::function<void()> arrange;  // makes what is theirs
        const char* trusted;            // BRAXLE_TRUSTED_SETTINGS, or null
        std::vector<std::string> args;
        int status;
        std::string err;
        std::map<std::string, std::string> changed;
    } const cases[] = {
        {"excluding everything",
         {{".braxle", "exclude = *\n"}},
         [&] { theirs(".braxle"); },
         nullptr,
         {"--check", "a.c", "sub"},
         1,
         passed_over(".braxle", ""),
         {}},
        {"keeping no backup",
         {{".braxle", "backup = false\nbare-blank-lines = true\n"}},
         [&] { theirs(".braxle"); },
         nullptr,
         {"a.c", "sub", "a.c"},
         0,
         passed_over(".braxle", ""),
         all_but_vendor},
        {"a symbolic link",
         {},
         [&] {
             // The owner of the link is what counts here; its target belongs to root, the user
             // running the test. Following the link would also bring text that is no settings file
             // into the run.
             ASSERT_EQ(symlink("/etc/passwd", ".braxle"), 0);
             theirs(".braxle");
         },
         nullptr,
         {"a.c", "sub"},
         0,
         passed_over(".braxle", ""),
         all_but_vendor},
        {"a FIFO",
         {},
         [&] {
             // Nothing opens this FIFO for writing, so an ordinary blocking open for reading would
             // hang the test.
             ASSERT_EQ(mkfifo(".braxle", 0666), 0);
             theirs(".braxle");
         },
         nullptr,
         {"a.c", "sub"},
         0,
         passed_over(".braxle", ""),
         all_but_vendor},
        {"unreadable and bad",
         {{"sub/.braxle", "stlye = plain\n"}},
         [&] {
             // Root can usually read a file of mode 0, so the misspelt key does the proving:
             // reading the file would bring an unknown-key message and status 2 in place of the
             // expected 0.
             ASSERT_EQ(chmod("sub/.braxle", 0), 0);
             theirs("sub/.braxle");
         },
         nullptr,
         {"."},
         0,
         passed_over("sub/.braxle", "/sub"),
         ALL_INDENTED},
        {"below one of the user's own, which then governs",
         {{".braxle", "bare-blank-lines = true\n"}, {"sub/.braxle", "exclude = *.c\n"}},
         [&] { theirs("sub/.braxle"); },
         nullptr,
         {"sub", "a.c"},
         0,
         passed_over("sub/.braxle", "/sub"),
         {{"a.c", "bare"}, {"sub/b.c", "bare"}, {"sub/deep/c.c", "bare"}}},
        // It would have excluded the directory named, which its own settings file does not
        // govern: it is said.
        {"above one of the user's own, which governs the files in the directory named",
         {{".braxle", "exclude = *\n"}, {"sub/.braxle", "backup = false\n"}},
         [&] { theirs(".braxle"); },
         nullptr,
         {"sub"},
         0,
         passed_over(".braxle", ""),
         {{"sub/b.c", "indented, no backup"}, {"sub/deep/c.c", "indented, no backup"}}},
        {"above one of the user's own, which governs the files named",
         {{".braxle", "exclude = *\n"}, {"sub/.braxle", "backup = false\n"}},
         [&] { theirs(".braxle"); },
         nullptr,
         {"sub/b.c", "sub/deep/c.c"},
         0,
         "",
         {{"sub/b.c", "indented, no backup"}, {"sub/deep/c.c", "indented, no backup"}}},
        {"in a directory the user trusts",
         {{"sub/.braxle", "exclude = *\n"}},
         [&] { theirs("sub/.braxle"); },
         "/nonexistent::relative:",  // filled in below
         {"--check", "sub", "a.c"},
         1,
         "",
         {}},
        {"trusted as everyone's",
         {{".braxle", "exclude = *\n"}},
         [&] { theirs(".braxle"); },
         "*",
         {"--check", "a.c", "sub"},
         0,
         "",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make_tree(c.settings);
        // Unlike the table in FormatterRuns, these steps change real entries and plan nothing on
        // the fake disk, so they can run before it is installed.
        c.arrange();
        std::string trusted = c.trusted != nullptr ? c.trusted : "";
        // The directory is known only at run time, so it is added here. The list becomes
        // /nonexistent, an empty entry, relative, and the scratch directory followed by
        // /sub/../sub/. The last one must still match sub after the entries that lead nowhere: sub
        // is then excluded without a message, and a.c alone gives status 1.
        if (trusted.starts_with("/nonexistent")) {
            trusted += dir_ + "/sub/../sub/";  // spelt otherwise than it is resolved
        }
        // With null the variable stays unset, which is a different state from being set to an
        // empty value.
        if (c.trusted != nullptr) {
            ASSERT_EQ(setenv("BRAXLE_TRUSTED_SETTINGS", trusted.c_str(), 1), 0);
        }
        ops_ = &install_fake_disk();
        EXPECT_EQ(run(c.args), c.status);
        // Cleared straight after the run, as the environment outlives the case and would make the
        // next case trust the same directories.
        unsetenv("BRAXLE_TRUSTED_SETTINGS");
        EXPECT_EQ(captured_stderr(), c.err);
        EXPECT_EQ(outcome(), c.changed);
        // A case makes one or both of these; removing a missing one just fails and changes
        // nothing. For the symbolic link, the link goes and its target stays.
        remove(".braxle");
        remove("sub/.braxle");
    }
    // The filter and --print-settings pass it over as the formatter run does.
    make_tree({{".braxle", "exclude = *\nstyle = aligned\n"}});
    // Had it been obeyed, "exclude = *" would turn "handled: yes" into no below and leave the
    // filter's --check with status 0 and no output.
    theirs(".braxle");
    ops_ = &install_fake_disk();
    EXPECT_EQ(run({"--print-settings", "a.c"}), 0);
    EXPECT_EQ(captured_stderr(), passed_over(".braxle", ""));
    EXPECT_NE(captured_stdout().find("settings file: none"), std::string::npos);
    EXPECT_NE(captured_stdout().find("handled: yes"), std::string::npos);
    // The filter reads its standard input from a descriptor that the test opens and closes itself,
    // and its output comes back in the result instead of through the captured streams. The name
    // sub/x.c does not exist; its directory does, and with no settings file in sub the search goes
    // up to the other user's.
    launch from_file;
    from_file.stdin_fd = open("a.c", O_RDONLY);
    run_result filtered = run_tool(dir_, {"--check", "--stdin-name=sub/x.c", "-"}, from_file);
    close(from_file.stdin_fd);
    EXPECT_EQ(filtered.status, 1);
    EXPECT_EQ(filtered.out, "sub/x.c\n");
    EXPECT_EQ(filtered.err, passed_over(".braxle", ""));
}

// Each directory's settings file is looked for once, however many files of it are named and
// however they are reached.
TEST_F(Settings, EachDirectoryIsLookedAtOnce) {
    // Fifty extra files in sub make a lookup per file plain to see: with b.c and deep/c.c there
    // are 52 sources below sub, several of them reached by more than one operand, yet each count
    // must be 1.
    make_tree({{"sub/.braxle", "backup = false\n"}});
    for (int index = 0; index < 50; ++index) {
        write_file("sub/many" + std::to_string(index) + ".c", TEXT);
    }
    ops_ = &install_fake_disk();
    EXPECT_EQ(run({"--check", "sub/b.c", ".", "./sub/deep/c.c", "sub", "sub/many7.c"}), 1);
    EXPECT_EQ(call_count(disk_call::lstat, "/sub/.braxle"), 1);
    EXPECT_EQ(call_count(disk_call::open, "/sub/.braxle"), 1);
    // A directory without a settings file is remembered as well, so the failed lookup is not
    // repeated.
    EXPECT_EQ(call_count(disk_call::lstat, "/sub/deep/.braxle"), 1);
    // Calls are matched by the end of their path. "/.braxle" alone would also match the ones in
    // sub and vendor, so the scratch directory is spelt out.
    EXPECT_EQ(call_count(disk_call::lstat, dir_ + "/.braxle"), 1);
    EXPECT_EQ(call_count(disk_call::lstat, "/vendor/.braxle"), 1);
}

// The classic run reads no settings: it re-indents and backs up its one file as it always has.
TEST_F(Settings, ClassicRunReadsNoSettings) {
    // Each line would show if it were read: the exclusion would leave a.c alone, the second would
    // drop its backup, and the unknown key would give an error. One file name without options is
    // what selects the classic run.
    make_tree({{".braxle", "exclude = a.c\nbackup = false\nstlye = x\n"}});
    ops_ = &install_fake_disk();
    EXPECT_EQ(run({"a.c"}), 0);
    EXPECT_EQ(outcome(), (std::map<std::string, std::string>{{"a.c", "indented"}}));
    // The short ending covers the settings file of every directory, and a lookup begins with
    // lstat, so zero means that none was looked for.
    EXPECT_EQ(call_count(disk_call::lstat, ".braxle"), 0);
}

// Each value is printed with where it came from. For sub/b.c the file's "style = aligned" loses to
// the command line, and backup is true by default although the upper .braxle says no, because
// sub/.braxle replaces it whole. The upper file's exclusion still decides vendor/lib/w.c.
TEST_F(Settings, PrintSettings) {
    make_tree({{".braxle", "exclude = vendor/\nbackup = no\n"},
               {"sub/.braxle",
                "bare-blank-lines = true\nstyle = aligned\nindent = tab\nuse-tabs = true\n"},
               {"sub/deep/.braxle", "style = plain\nstyle = aligned\n"}});
    ops_ = &install_fake_disk();
    EXPECT_EQ(run({"--print-settings", "--style=plain", "--indent-braces", "sub/b.c",
                   "vendor/lib/w.c", "a.c", "sub/deep/c.c", "/"}),
              2);
    EXPECT_EQ(captured_stdout(),
              "sub/b.c\n"
              "  settings file: sub/.braxle\n"
              "  style = plain (command line)\n"
              "  bare-blank-lines = true (sub/.braxle:1)\n"
              "  backup = true (default)\n"
              "  indent = tab (sub/.braxle:3)\n"
              "  tab-width = 8 (default)\n"
              "  indent-braces = true (command line)\n"
              "  use-tabs = true (sub/.braxle:4)\n"
              "  keep-mixed-indent = false (default)\n"
              "  handled: yes\n"
              "vendor/lib/w.c\n"
              "  handled: no, excluded by .braxle:1 (exclude = vendor/)\n"
              "a.c\n"
              "  settings file: .braxle\n"
              "  style = plain (command line)\n"
              "  bare-blank-lines = false (default)\n"
              "  backup = false (.braxle:2)\n"
              "  indent = 4 (default)\n"
              "  tab-width = 8 (default)\n"
              "  indent-braces = true (command line)\n"
              "  use-tabs = false (default)\n"
              "  keep-mixed-indent = false (default)\n"
              "  exclude = vendor/ (.braxle:1)\n"
              "  handled: yes\n"
              "sub/deep/c.c\n"
              "  handled: no, sub/deep/.braxle cannot be used\n"
              "/ (the files in it)\n"
              "  settings file: none\n"
              "  style = plain (command line)\n"
              "  bare-blank-lines = false (default)\n"
              "  backup = true (default)\n"
              "  indent = 4 (default)\n"
              "  tab-width = 8 (default)\n"
              "  indent-braces = true (command line)\n"
              "  use-tabs = false (default)\n"
              "  keep-mixed-indent = false (default)\n"
              "  handled: yes\n");
    EXPECT_EQ(captured_stderr(),
              "braxle: sub/deep/.braxle:2: 'style' is set again (first on line 1)\n");
    // "handled: yes" tells what a formatter run would do; this run itself changes no source.
    EXPECT_EQ(outcome(), (std::map<std::string, std::string>{}));
}

// --guess-style reads the files the settings leave in: excluded files and those a bad settings
// file governs are left out of its count, and the bad settings file is said, with status 2.
TEST_F(Settings, GuessStyleCountsTheFilesTheSettingsLeaveIn) {
    // TEXT has five lines, the blank one included. One file left in gives 5; a.c, sub/b.c and
    // sub/deep/c.c give 15 in 3 files.
    struct {
        std::map<std::string, std::string> settings;
        int status;
        std::string first_line;
        std::string err;
    } const cases[] = {
        // a.c alone: sub/ is governed by the bad file and vendor/ is excluded.
        {{{".braxle", "exclude = vendor/\n"}, {"sub/.braxle", "nonsense = 1\n"}},
         2,
         "# braxle --guess-style: of 5 lines in 1 file, each style would change",
         "braxle: sub/.braxle:1: unknown key 'nonsense'\n"},
        {{{".braxle", "exclude = vendor/\n"}},
         0,
         "# braxle --guess-style: of 15 lines in 3 files, each style would change",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first_line);
        make_tree(c.settings);
        ops_ = &install_fake_disk();
        EXPECT_EQ(run({"--guess-style", "."}), c.status);
        const std::string out = captured_stdout();
        // Only the heading is compared, as the counts are in it. If the output had no line break,
        // find would return npos and substr would take the whole text.
        EXPECT_EQ(out.substr(0, out.find('\n')), c.first_line);
        EXPECT_EQ(captured_stderr(), c.err);
    }
}

// The filter with --stdin-name=PATH: PATH's settings apply, PATH is its name in messages and
// diff headers, and an excluded PATH passes through as it is.
TEST_F(Settings, FilterTakesTheSettingsOfItsName) {
    const std::string indented = reindent_text(TEXT).output;
    const std::string bare = reindent_text(TEXT, true).output;
    // In the diff case the hunk covers five lines on both sides: the braces are unchanged context,
    // and the three lines between them are replaced, the blank one because it gains four spaces.
    // Compare the two ways of writing no formatted text: an excluded name gives the input back
    // with status 0, while settings that cannot be used or found give no output and status 2.
    struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    } const cases[] = {
        {"without a name: the command line alone", {"-"}, 0, indented, ""},
        {"the settings of the name", {"--stdin-name=sub/new.c", "-"}, 0, bare, ""},
        {"the command line wins",
         {"--stdin-name=sub/new.c", "--no-bare-blank-lines", "-"},
         0,
         indented,
         ""},
        {"an excluded name passes through", {"--stdin-name=vendor/v.c", "-"}, 0, TEXT, ""},
        {"-v says so",
         {"-v", "--stdin-name=vendor/lib/x.c", "-"},
         0,
         TEXT,
         "braxle: skipped (excluded by .braxle:1): vendor/lib/x.c\n"},
        {"--check of an excluded name", {"-c", "--stdin-name=vendor/v.c", "-"}, 0, "", ""},
        {"--check names it", {"-c", "--stdin-name=sub/b.c", "-"}, 1, "sub/b.c\n", ""},
        {"the name in diff headers",
         {"-d", "--stdin-name=a.c", "-"},
         1,
         "--- a.c\n+++ a.c\n@@ -1,5 +1,5 @@\n {\n-\tx;\n-\n-\ty;\n+    x;\n+    \n+    y;\n }\n",
         ""},
        {"a bad settings file: nothing is written",
         {"--stdin-name=sub/deep/c.c", "-"},
         2,
         "",
         "braxle: sub/deep/.braxle:1: unknown key 'backups'\n"},
        {"a name whose directory does not exist",
         {"--stdin-name=nowhere/x.c", "-"},
         2,
         "",
         "braxle: nowhere/x.c: can't find its settings: No such file or directory; nothing is "
         "written\n"},
    };
    // One tree serves the whole table because the filter changes none of these files, which the
    // last check confirms. Each directory stands for one result: vendor is excluded, sub asks for
    // bare blank lines, and sub/deep has a settings file that cannot be used.
    make_tree({{".braxle", "exclude = vendor/\n"},
               {"sub/.braxle", "bare-blank-lines = true\n"},
               {"sub/deep/.braxle", "backups = false\n"}});
    // The input has a name of its own, outside SOURCES, so the settings applied can come only from
    // --stdin-name and not from the file being read.
    write_file("in", TEXT);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        launch from_file;
        // Opened again for each case, since reading moves the offset: a descriptor kept from the
        // case before would already stand at the end and give empty input.
        from_file.stdin_fd = open("in", O_RDONLY);
        run_result result = run_tool(dir_, c.args, from_file);
        close(from_file.stdin_fd);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
    EXPECT_EQ(outcome(), (std::map<std::string, std::string>{}));
}

}  // namespace
