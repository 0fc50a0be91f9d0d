// Runs over the lines a change touched: the patch reader on its own, and the built tool with
// --changed and --staged in real git repositories made here.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "runs/git_changes.h"
#include "test_support.h"
#include "tool_runner.h"

namespace {

std::string ranges_text(const std::vector<line_range>& ranges) {
    std::string text;
    for (const line_range& range : ranges) {
        text += std::to_string(range.first) + "-" + std::to_string(range.last) + " ";
    }
    return text;
}

// Each file of a patch with its touched lines; what is no regular file that is still there, or
// has no lines, is left out; a hunk's lines are data whatever they hold.
TEST(Patch, FilesAndTouchedLines) {
    const std::string patch =
        "diff --git a/a.c b/a.c\n"
        "index 1111111..2222222 100644\n"
        "--- a/a.c\n"
        "+++ b/a.c\n"
        "@@ -3 +3 @@ x\n"
        "-old\n"
        "+new\n"
        "@@ -7,2 +6,0 @@\n"
        "-gone\n"
        "-gone\n"
        "@@ -9,0 +9,3 @@\n"
        "++++ b/fake.c\n"
        "+diff --git a/fake.c b/fake.c\n"
        "+@@ -1 +1 @@\n"
        "diff --git \"a/q\\\"u\\303\\251\\n.c\" \"b/q\\\"u\\303\\251\\n.c\"\n"
        "--- \"a/q\\\"u\\303\\251\\n.c\"\n"
        "+++ \"b/q\\\"u\\303\\251\\n.c\"\n"
        "@@ -0,0 +1 @@\n"
        "+x\n"
        "\\ No newline at end of file\n"
        "diff --git a/sp ace.c b/sp ace2.c\n"
        "similarity index 90%\n"
        "rename from sp ace.c\n"
        "rename to sp ace2.c\n"
        "--- a/sp ace.c\t\n"
        "+++ b/sp ace2.c\t\n"
        "@@ -1,0 +2 @@\n"
        "+y\n"
        "diff --git a/gone.c b/gone.c\n"
        "deleted file mode 100644\n"
        "--- a/gone.c\n"
        "+++ /dev/null\n"
        "@@ -1 +0,0 @@\n"
        "-z\n"
        "diff --git a/link.c b/link.c\n"
        "index 1111111..2222222 120000\n"
        "--- a/link.c\n"
        "+++ b/link.c\n"
        "@@ -1 +1 @@\n"
        "-a\n"
        "+b\n"
        "diff --git a/module b/module\n"
        "index 1111111..2222222 160000\n"
        "--- a/module\n"
        "+++ b/module\n"
        "@@ -1 +1 @@\n"
        "-Subproject commit 1\n"
        "+Subproject commit 2\n"
        "diff --git a/image.c b/image.c\n"
        "index 1111111..2222222 100644\n"
        "Binary files a/image.c and b/image.c differ\n"
        "diff --git a/mode.c b/mode.c\n"
        "old mode 100644\n"
        "new mode 100755\n";
    std::vector<changed_file> files = parse_patch(patch);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].name, "a.c");
    EXPECT_EQ(ranges_text(files[0].ranges), "3-3 7-7 9-11 ");
    EXPECT_EQ(files[1].name, "q\"u\xc3\xa9\n.c");
    EXPECT_EQ(ranges_text(files[1].ranges), "1-1 ");
    EXPECT_EQ(files[2].name, "sp ace2.c");
    EXPECT_EQ(ranges_text(files[2].ranges), "2-2 ");
}

// Runs git in `dir` with `args`, its output thrown away; gives its exit status.
int git(const std::string& dir, std::vector<std::string> args) {
    args.insert(args.begin(), {"git", "-C", dir, "-c", "user.name=braxle test", "-c",
                               "user.email=test@localhost", "-c", "commit.gpgsign=false"});
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execvp("git", argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A function whose body lines stand two spaces in: the rules put them four in. `line4` is its
// fourth line, `end` each line's end.
std::string untidy(const std::string& line4 = "  int b;", const std::string& end = "\n") {
    return "int f(void)" + end + "{" + end + "  int a;" + end + line4 + end + "  return a;" + end +
           "}" + end;
}

class Changed : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = make_scratch_dir();
        ASSERT_EQ(git(dir_, {"init", "-q"}), 0);
        for (const char* name : {"a.c", "sp ace.c", "old.c", "nl\nx.c", "q\"uote.c", "b.c"}) {
            write_file(path(name), untidy());
        }
        write_file(path("crlf.c"), untidy("  int b;", "\r\n"));
        write_file(path("notes.txt"), untidy());
        ASSERT_EQ(mkdir(path("vendor").c_str(), 0755), 0);
        write_file(path("vendor/v.c"), untidy());
        ASSERT_EQ(git(dir_, {"add", "-A"}), 0);
        ASSERT_EQ(git(dir_, {"commit", "-q", "-m", "untidy"}), 0);
    }
    void TearDown() override { remove_tree(dir_); }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    std::string dir_;
};

// Lines added, changed and deleted in several files (CRLF ends, a rename, awkward names), an
// untracked file, a file that is no C source and one the settings exclude: exactly the touched
// lines move.
TEST_F(Changed, OnlyTheTouchedLinesMove) {
    write_file(path("a.c"), untidy("int bb;\nint c;"));
    write_file(path("sp ace.c"), "int f(void)\n{\n  int a;\n  return a;\n}\n");  // line 4 gone
    write_file(path("crlf.c"), untidy("int bb;", "\r\n"));
    ASSERT_EQ(git(dir_, {"mv", "old.c", "new.c"}), 0);
    write_file(path("new.c"), untidy("int bb;"));
    write_file(path("nl\nx.c"), untidy("int bb;"));
    write_file(path("q\"uote.c"), untidy("int bb;"));
    write_file(path("notes.txt"), untidy("int bb;"));
    write_file(path("untracked.c"), untidy());
    write_file(path("vendor/v.c"), untidy("int bb;"));
    write_file(path(".braxle"), "exclude = vendor/\n");

    run_result check = run_tool(dir_, {"--check", "--changed"});
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.out, "a.c\ncrlf.c\nnew.c\n\"nl\\nx.c\"\n\"q\\\"uote.c\"\nsp ace.c\n");
    EXPECT_EQ(check.err, "");

    run_result diff = run_tool(dir_, {"--diff", "--changed=HEAD", "crlf.c"});
    EXPECT_EQ(diff.status, 1);
    EXPECT_EQ(diff.out,
              "--- crlf.c\n+++ crlf.c\n@@ -1,6 +1,6 @@\n int f(void)\r\n {\r\n   int a;\r\n"
              "-int bb;\r\n+    int bb;\r\n   return a;\r\n }\r\n");

    run_result rewrite = run_tool(dir_, {"--no-backup", "--changed"});
    EXPECT_EQ(rewrite.status, 0) << rewrite.err;
    EXPECT_EQ(read_file(path("a.c")), untidy("    int bb;\n    int c;"));
    EXPECT_EQ(read_file(path("sp ace.c")), "int f(void)\n{\n  int a;\n    return a;\n}\n");
    EXPECT_EQ(read_file(path("crlf.c")), untidy("    int bb;", "\r\n"));
    for (const char* name : {"new.c", "nl\nx.c", "q\"uote.c"}) {
        EXPECT_EQ(read_file(path(name)), untidy("    int bb;")) << name;
    }
    EXPECT_EQ(read_file(path("notes.txt")), untidy("int bb;"));
    EXPECT_EQ(read_file(path("untracked.c")), untidy());
    EXPECT_EQ(read_file(path("b.c")), untidy());
    EXPECT_EQ(read_file(path("vendor/v.c")), untidy("int bb;"));

    // Nothing touched is left to change, from a subdirectory too.
    ASSERT_EQ(mkdir(path("sub").c_str(), 0755), 0);
    EXPECT_EQ(run_tool(dir_, {"--check", "--changed"}).status, 0);
    run_result from_below = run_tool(path("sub"), {"--check", "--changed"});
    EXPECT_EQ(from_below.status, 0);
    EXPECT_EQ(from_below.err, "");
}

// --staged takes the lines between the revision and the index, and refuses a file whose working
// text holds edits that are not staged.
TEST_F(Changed, StagedLinesOnlyInFilesWithoutUnstagedEdits) {
    write_file(path("a.c"), untidy("int bb;"));
    write_file(path("b.c"), untidy("int bb;"));
    ASSERT_EQ(git(dir_, {"add", "a.c", "b.c"}), 0);
    write_file(path("a.c"), untidy("int bb;") + "int unstaged;\n");
    write_file(path("q\"uote.c"), untidy("int unstaged;"));
    run_result result = run_tool(dir_, {"--no-backup", "--staged"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "braxle: a.c: has changes that are not staged; the file is left as it is\n");
    EXPECT_EQ(read_file(path("a.c")), untidy("int bb;") + "int unstaged;\n");
    EXPECT_EQ(read_file(path("b.c")), untidy("    int bb;"));
    EXPECT_EQ(read_file(path("q\"uote.c")), untidy("int unstaged;"));
}

// What git cannot answer is a usage error that names the reason, and nothing is written; a
// revision never reaches git as an option.
TEST_F(Changed, WhatGitCannotAnswerChangesNothing) {
    write_file(path("a.c"), untidy("int bb;"));
    std::string outside = make_scratch_dir();
    write_file(outside + "/a.c", untidy("int bb;"));
    struct {
        std::string cwd;
        std::vector<std::string> args;
        std::string err;
    } const cases[] = {
        {dir_, {"--changed=no-such-revision"}, "braxle: unknown revision 'no-such-revision'\n"},
        {dir_,
         {"--changed=--output=x"},
         "braxle: a revision cannot begin with '-': '--output=x'\n"},
        {dir_, {"--staged=-p"}, "braxle: a revision cannot begin with '-': '-p'\n"},
        {outside, {"--changed", "a.c"}, "braxle: not inside a git repository\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        run_result result = run_tool(c.cwd, c.args);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, c.err);
    }
    EXPECT_FALSE(entry_exists(path("x")));
    EXPECT_EQ(read_file(path("a.c")), untidy("int bb;"));
    EXPECT_EQ(read_file(outside + "/a.c"), untidy("int bb;"));
    remove_tree(outside);
}

// A FILE named that is not there is said and fails the run, as in the other forms, and the
// files named with it are still taken; named alone, it leaves the rest of the repository alone.
TEST_F(Changed, NamedFilesThatAreNotThereAreSaid) {
    write_file(path("a.c"), untidy("int bb;"));
    write_file(path("b.c"), untidy("int bb;"));
    const std::string missing = "braxle: nosuch.c: can't open: No such file or directory\n";
    struct {
        std::vector<std::string> args;
        int status;
        std::string out;
    } const cases[] = {
        {{"--check", "--changed", "nosuch.c"}, 2, ""},
        {{"--check", "--changed", "nosuch.c", "a.c"}, 2, "a.c\n"},
        {{"--check", "--staged", "nosuch.c"}, 2, ""},
        {{"--no-backup", "--changed", "nosuch.c"}, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args.back());
        run_result result = run_tool(dir_, c.args);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, missing);
    }
    EXPECT_EQ(read_file(path("a.c")), untidy("int bb;"));
    EXPECT_EQ(read_file(path("b.c")), untidy("int bb;"));
}

// A repository without a first commit: every line of a staged file is new.
TEST(ChangedFirstCommit, EveryStagedLineIsNew) {
    std::string dir = make_scratch_dir();
    ASSERT_EQ(git(dir, {"init", "-q"}), 0);
    write_file(dir + "/a.c", untidy());
    ASSERT_EQ(git(dir, {"add", "a.c"}), 0);
    run_result result = run_tool(dir, {"--no-backup", "--staged"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(dir + "/a.c"),
              "int f(void)\n{\n    int a;\n    int b;\n    return a;\n}\n");
    remove_tree(dir);
}

}  // namespace
