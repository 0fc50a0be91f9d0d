// Runs over the lines a change touched: the patch reader on its own, and the built tool with
// --changed and --staged in real git repositories made here.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "command/dispatch.h"
#include "fake_disk.h"
#include "runs/changed/git_changes.h"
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

// No setting of the user's or the repository's, in git's configuration or in the environment,
// widens the lines a change touched, reorders the files, or makes git's answer unreadable: the
// diff of two changed lines, three apart inside a function whose other lines are untidy, is
// the same under each of them.
TEST_F(Changed, GitSettingsChangeNothing) {
    const std::string wide =
        "int f(void)\n{\n  int a;\n  int b;\n  int c;\n  int d;\n  int e;\n"
        "  int g;\n  return a;\n}\n";
    write_file(path("wide.c"), wide);
    ASSERT_EQ(git(dir_, {"add", "wide.c"}), 0);
    ASSERT_EQ(git(dir_, {"commit", "-q", "-m", "wide"}), 0);
    std::string edited = wide;
    edited.replace(edited.find("  int a;"), 8, "int aa;");
    edited.replace(edited.find("  int g;"), 8, "int gg;");
    write_file(path("wide.c"), edited);
    write_file(path("b.c"), untidy("int bb;"));
    write_file(path("order"), "wide.c\nb.c\n");
    const std::vector<std::string> args = {"--diff", "--changed"};
    const run_result plain = run_tool(dir_, args);
    ASSERT_EQ(plain.status, 1) << plain.err;
    ASSERT_EQ(plain.out,
              "--- b.c\n+++ b.c\n@@ -1,6 +1,6 @@\n int f(void)\n {\n   int a;\n-int bb;\n"
              "+    int bb;\n   return a;\n }\n"
              "--- wide.c\n+++ wide.c\n@@ -1,10 +1,10 @@\n int f(void)\n {\n-int aa;\n"
              "+    int aa;\n   int b;\n   int c;\n   int d;\n   int e;\n-int gg;\n+    int gg;\n"
              "   return a;\n }\n");
    using setting = std::pair<std::string, std::string>;
    struct {
        std::vector<setting> config;       // git config in the repository
        std::vector<setting> environment;  // the tool's environment
    } const cases[] = {
        {{{"diff.context", "5"}}, {}},
        {{{"diff.interHunkContext", "10"}}, {}},
        {{{"diff.noprefix", "true"}}, {}},
        {{{"diff.mnemonicPrefix", "true"}}, {}},
        {{{"diff.relative", "true"}}, {}},
        {{{"diff.renames", "false"}}, {}},
        {{{"diff.renames", "copies"}}, {}},
        {{{"diff.external", "false"}}, {}},
        {{{"diff.algorithm", "histogram"}}, {}},
        {{{"diff.indentHeuristic", "false"}}, {}},
        {{{"diff.suppressBlankEmpty", "true"}}, {}},
        {{{"diff.orderFile", "order"}}, {}},
        {{{"diff.ignoreSubmodules", "none"}, {"diff.submodule", "diff"}}, {}},
        {{{"color.ui", "always"}, {"color.diff", "always"}}, {}},
        {{{"core.quotePath", "false"}}, {}},
        {{{"core.pager", "false"}, {"pager.diff", "true"}}, {}},
        {{{"diff.colorMoved", "zebra"}, {"diff.wsErrorHighlight", "all"}}, {}},
        {{{"diff.c.textconv", "false"}, {"diff.c.binary", "false"}}, {}},
        {{{"diff.dirstat", "lines"}, {"status.relativePaths", "false"}}, {}},
        {{}, {{"GIT_DIFF_OPTS", "--unified=5"}}},
        {{}, {{"GIT_EXTERNAL_DIFF", "false"}}},
        {{}, {{"GIT_PAGER", "false"}, {"PAGER", "false"}}},
        {{}, {{"GIT_CONFIG_PARAMETERS", "'diff.interhunkcontext'='10'"}}},
        {{},
         {{"GIT_CONFIG_COUNT", "1"},
          {"GIT_CONFIG_KEY_0", "diff.context"},
          {"GIT_CONFIG_VALUE_0", "9"}}},
        {{}, {{"GIT_GLOB_PATHSPECS", "1"}}},
        {{}, {{"GIT_NOGLOB_PATHSPECS", "1"}}},
        {{}, {{"GIT_ICASE_PATHSPECS", "1"}}},
    };
    // The attribute that sends .c files through the text conversion of "diff.c".
    write_file(path(".git/info/attributes"), "*.c diff=c\n");
    for (const auto& c : cases) {
        const setting& first = c.config.empty() ? c.environment[0] : c.config[0];
        SCOPED_TRACE(first.first + "=" + first.second);
        for (const setting& config : c.config) {
            ASSERT_EQ(git(dir_, {"config", config.first, config.second}), 0);
        }
        launch setup;
        setup.environment = c.environment;
        const run_result result = run_tool(dir_, args, setup);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, plain.out);
        EXPECT_EQ(result.err, "");
        const run_result from_below =
            run_tool(path("vendor"), {"--check", "--changed", "../wide.c", "../b.c"}, setup);
        EXPECT_EQ(from_below.out, "../b.c\n../wide.c\n");
        for (const setting& config : c.config) {
            ASSERT_EQ(git(dir_, {"config", "--unset", config.first}), 0);
        }
    }
    // The widest of them, given all at once, still moves only the two lines.
    ASSERT_EQ(git(dir_, {"config", "diff.interHunkContext", "10"}), 0);
    launch setup;
    setup.environment = {{"GIT_DIFF_OPTS", "--unified=5"}};
    const run_result rewrite = run_tool(dir_, {"--no-backup", "--changed", "wide.c"}, setup);
    EXPECT_EQ(rewrite.status, 0) << rewrite.err;
    std::string expected = wide;
    expected.replace(expected.find("  int a;"), 8, "    int aa;");
    expected.replace(expected.find("  int g;"), 8, "    int gg;");
    EXPECT_EQ(read_file(path("wide.c")), expected);
}

// A changed file that is no C source is checked when it is named, however the name is spelt
// (as git reads a name: from the current directory, "." and ".." taken away, slashes doubled,
// absolute), from the top and from a subdirectory.
TEST_F(Changed, ANamedFileIsCheckedHoweverItIsSpelt) {
    write_file(path("notes.txt"), untidy("int bb;"));
    ASSERT_EQ(mkdir(path("sub").c_str(), 0755), 0);
    struct {
        std::string cwd;
        std::string operand;
        std::string listed;
    } const cases[] = {
        {dir_, "notes.txt", "notes.txt\n"},
        {dir_, "./notes.txt", "notes.txt\n"},
        {dir_, ".//notes.txt", "notes.txt\n"},
        {dir_, "vendor/../notes.txt", "notes.txt\n"},
        {dir_, "./vendor/.././/notes.txt", "notes.txt\n"},
        {dir_, path("notes.txt"), "notes.txt\n"},
        {dir_, dir_ + "//vendor/../notes.txt", "notes.txt\n"},
        {path("sub"), "../notes.txt", "../notes.txt\n"},
        {path("sub"), "..//sub/../notes.txt", "../notes.txt\n"},
        {path("sub"), path("notes.txt"), "../notes.txt\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cwd + " " + c.operand);
        run_result result = run_tool(c.cwd, {"--check", "--changed", c.operand});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, c.listed);
        EXPECT_EQ(result.err, "");
    }
}

// During a merge conflict the conflicted file is refused, in both styles: its markers stay at
// column 0, where git diff --check finds them, so that the conflict cannot be committed unseen.
TEST_F(Changed, AnUnresolvedConflictIsRefused) {
    ASSERT_EQ(git(dir_, {"checkout", "-q", "-b", "topic"}), 0);
    write_file(path("a.c"), untidy("int topic;"));
    ASSERT_EQ(git(dir_, {"commit", "-q", "-a", "-m", "topic"}), 0);
    ASSERT_EQ(git(dir_, {"checkout", "-q", "-"}), 0);
    write_file(path("a.c"), untidy("int mine;"));
    ASSERT_EQ(git(dir_, {"commit", "-q", "-a", "-m", "mine"}), 0);
    EXPECT_NE(git(dir_, {"merge", "-q", "topic"}), 0);
    const std::string conflicted = read_file(path("a.c"));
    ASSERT_NE(conflicted.find("\n<<<<<<< "), std::string::npos);
    const std::string refused =
        "braxle: a.c:4: unresolved merge conflict; the file is left as it is\n";
    for (const char* style : {"--style=plain", "--style=aligned"}) {
        SCOPED_TRACE(style);
        run_result check = run_tool(dir_, {style, "--check", "--changed"});
        EXPECT_EQ(check.status, 2);
        EXPECT_EQ(check.out, "");
        EXPECT_EQ(check.err, refused);
        run_result rewrite = run_tool(dir_, {style, "--changed"});
        EXPECT_EQ(rewrite.status, 1);
        EXPECT_EQ(rewrite.err, refused);
        EXPECT_EQ(read_file(path("a.c")), conflicted);
        EXPECT_FALSE(entry_exists(path("a.c.bak")));
    }
    EXPECT_NE(git(dir_, {"diff", "--check"}), 0);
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
        {dir_, {"--changed=\x1b[31m"}, "braxle: unknown revision \"\\033[31m\"\n"},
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

// Every entry below `dir` but those below `left_out` (a path below `dir`), with the size and a
// hash of the bytes of each file and the target of each link: a picture of a tree to compare
// after a run, short enough to read when a comparison fails.
std::map<std::string, std::string> snapshot(const std::string& dir, const std::string& left_out) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> entries;
    for (auto walk = fs::recursive_directory_iterator(dir); walk != fs::end(walk); ++walk) {
        const std::string path = walk->path().string();
        if (path == left_out) {
            walk.disable_recursion_pending();
            continue;
        }
        if (walk->is_symlink()) {
            entries[path] = "link to " + fs::read_symlink(walk->path()).string();
        } else if (walk->is_regular_file()) {
            const std::string bytes = read_file(path);
            entries[path] = std::to_string(bytes.size()) + " bytes, hash " +
                            std::to_string(std::hash<std::string>()(bytes));
        } else {
            entries[path] = "directory";
        }
    }
    return entries;
}

// Wherever the work tree is, and wherever the current directory is, the work tree's own file is
// re-indented and named from the current directory; nothing beside the work tree changes (a
// file there whose name is the work tree's glued to a file's, the git directory kept outside
// it, a directory of the same file names), and a bare repository is refused.
TEST(ChangedLayouts, TheWorkTreesFilesAndNothingBesideThem) {
    struct layout {
        const char* name;
        std::string cwd;  // relative to the scratch directory
        std::vector<std::pair<std::string, std::string>> environment;
        std::string work_tree;  // relative to the scratch directory
        std::string listed;     // what --check prints; "/" stands for the scratch directory
        int status;
        std::string err;
    };
    const std::string bare_err = "braxle: git: this operation must be run in a work tree\n";
    for (int which = 0; which < 6; ++which) {
        std::string base = make_scratch_dir();
        ASSERT_EQ(git(base, {"init", "-q", "wt"}), 0);
        ASSERT_EQ(mkdir((base + "/wt/sub").c_str(), 0755), 0);
        write_file(base + "/wt/a.c", untidy());
        write_file(base + "/wt/sub/s.c", untidy());
        ASSERT_EQ(git(base + "/wt", {"add", "-A"}), 0);
        ASSERT_EQ(git(base + "/wt", {"commit", "-q", "-m", "untidy"}), 0);
        // Beside the work tree: what a name glued to the work tree's path would reach.
        ASSERT_EQ(mkdir((base + "/sib").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((base + "/wtsub").c_str(), 0755), 0);
        write_file(base + "/wta.c", untidy("int bb;"));
        write_file(base + "/wtsub/s.c", "");
        write_file(base + "/sib/a.c", untidy("int bb;"));
        const layout layouts[] = {
            {"a plain clone", "wt", {}, "wt", "a.c\nsub/s.c\n", 1, ""},
            {"a subdirectory", "wt/sub", {}, "wt", "../a.c\ns.c\n", 1, ""},
            {"GIT_DIR and GIT_WORK_TREE from outside",
             "sib",
             {{"GIT_DIR", base + "/wt/.git"}, {"GIT_WORK_TREE", base + "/wt"}},
             "wt",
             "//wt/a.c\n//wt/sub/s.c\n",
             1,
             ""},
            {"core.worktree", "repo", {}, "wt", "//wt/a.c\n//wt/sub/s.c\n", 1, ""},
            {"a linked worktree", "linked", {}, "linked", "a.c\nsub/s.c\n", 1, ""},
            {"a bare repository", "bare.git", {}, "wt", "", 2, bare_err},
        };
        const layout& c = layouts[which];
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "core.worktree") {
            // The git directory lives apart from the work tree it names.
            ASSERT_EQ(rename((base + "/wt/.git").c_str(), (base + "/repo.git").c_str()), 0);
            ASSERT_EQ(mkdir((base + "/repo").c_str(), 0755), 0);
            ASSERT_EQ(rename((base + "/repo.git").c_str(), (base + "/repo/.git").c_str()), 0);
            ASSERT_EQ(git(base + "/repo", {"config", "core.worktree", base + "/wt"}), 0);
        } else if (std::string(c.name) == "a linked worktree") {
            ASSERT_EQ(git(base + "/wt", {"worktree", "add", "-q", base + "/linked"}), 0);
        } else if (std::string(c.name) == "a bare repository") {
            ASSERT_EQ(git(base, {"clone", "-q", "--bare", "wt", "bare.git"}), 0);
        }
        const std::string tree = base + "/" + c.work_tree;
        write_file(tree + "/a.c", untidy("int bb;"));
        write_file(tree + "/sub/s.c", untidy("int bb;"));
        const auto outside_before = snapshot(base, tree);
        launch setup;
        setup.environment = c.environment;
        std::string listed = c.listed;
        for (std::size_t at; (at = listed.find("//")) != std::string::npos;) {
            listed.replace(at, 2, base + "/");
        }
        run_result check = run_tool(base + "/" + c.cwd, {"--check", "--changed"}, setup);
        EXPECT_EQ(check.status, c.status == 2 ? 2 : 1);
        EXPECT_EQ(check.out, listed);
        EXPECT_EQ(check.err, c.err);
        run_result rewrite = run_tool(base + "/" + c.cwd, {"--changed"}, setup);
        EXPECT_EQ(rewrite.status, c.status == 2 ? 2 : 0);
        EXPECT_EQ(rewrite.err, c.err);
        const std::string expected = c.status == 2 ? untidy("int bb;") : untidy("    int bb;");
        EXPECT_EQ(read_file(tree + "/a.c"), expected);
        EXPECT_EQ(read_file(tree + "/sub/s.c"), expected);
        EXPECT_EQ(snapshot(base, tree), outside_before);
        remove_tree(base);
    }
}

// A repository that git refuses is refused with git's reason and what git advises, so that the
// user knows what to do.
TEST(ChangedLayouts, GitsReasonForRefusingARepositoryIsPassedOn) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "a repository of another user can be made only as root";
    }
    std::string base = make_scratch_dir();
    ASSERT_EQ(git(base, {"init", "-q", "theirs"}), 0);
    write_file(base + "/theirs/a.c", untidy());
    ASSERT_EQ(chmod(base.c_str(), 0755), 0);
    for (const char* path : {"/theirs", "/theirs/.git", "/theirs/a.c"}) {
        ASSERT_EQ(chown((base + path).c_str(), NOBODY_UID, NOBODY_GID), 0);
    }
    run_result result = run_tool(base + "/theirs", {"--check", "--changed"});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("braxle: git: detected dubious ownership in repository at '" + base +
                              "/theirs'"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("safe.directory"), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    remove_tree(base);
}

// ---- In this process, with git answered by a fake program table ---------------------------

// What the fake git answers, in the order asked, and what it was asked.
struct fake_git_script {
    std::vector<program_result> answers;
    std::vector<std::vector<std::string>> calls;
    std::vector<std::vector<std::string>> environments;
};
fake_git_script* fake_git = nullptr;

program_result answer_as_git(const std::vector<std::string>& argv,
                             const std::vector<std::string>& environment) {
    fake_git->calls.push_back(argv);
    fake_git->environments.push_back(environment);
    if (fake_git->calls.size() > fake_git->answers.size()) {
        return {true, 0, 128, "", "fatal: asked more than the test expected\n"};
    }
    return fake_git->answers[fake_git->calls.size() - 1];
}

std::vector<std::string> environment_with_git_settings() {
    return {"PATH=/usr/bin", "GIT_DIFF_OPTS=--unified=5", "GIT_DIR=/elsewhere/.git",
            "GIT_EXTERNAL_DIFF=false", "GIT_OPTIONAL_LOCKS=1", "HOME=/root"};
}

const program_ops FAKE_GIT = {answer_as_git, environment_with_git_settings};

// --changed asks git exactly what it parses, with the variables that would change git's output
// left out, and re-indents the lines git names, in the file git names; what git refuses is
// said in git's words.
TEST(ChangedInProcess, AsksGitExactlyWhatItParses) {
    std::string dir = make_scratch_dir();
    ASSERT_EQ(chdir(dir.c_str()), 0);
    ASSERT_EQ(mkdir("sub", 0755), 0);
    write_file("sub/a.c", untidy("int bb;"));
    std::string top;
    ASSERT_EQ(real_file_ops.realpath(dir.c_str(), &top), 0);
    const std::string patch =
        "diff --git a/sub/a.c b/sub/a.c\nindex 1..2 100644\n--- a/sub/a.c\n+++ b/sub/a.c\n"
        "@@ -4 +4 @@ int f(void)\n-  int b;\n+int bb;\n";
    fake_git_script script;
    script.answers = {{true, 0, 0, top + "\n0123abcd\n", ""}, {true, 0, 0, patch, ""}};
    fake_git = &script;
    const file_ops& ops = install_fake_disk();
    int status = call_with_args({"--no-backup", "--changed"}, [&](int argc, char** argv) {
        return run_command(run_environment{&ops, &FAKE_GIT, {}, nullptr}, argc, argv);
    });
    EXPECT_EQ(status, 0) << captured_stderr();
    EXPECT_EQ(read_file("sub/a.c"), untidy("    int bb;"));
    ASSERT_EQ(script.calls.size(), 2u);
    EXPECT_EQ(script.calls[0],
              (std::vector<std::string>{"git", "--no-pager", "--literal-pathspecs", "-c",
                                        "core.quotePath=true", "rev-parse", "--show-toplevel",
                                        "--verify", "--quiet", "--end-of-options",
                                        "HEAD^{commit}"}));
    const std::vector<std::string>& diff = script.calls[1];
    for (const char* arg : {"diff", "--unified=0", "--inter-hunk-context=0", "--no-ext-diff",
                            "--no-textconv", "--no-color", "--src-prefix=a/", "--dst-prefix=b/",
                            "-O/dev/null", "0123abcd"}) {
        EXPECT_NE(std::find(diff.begin(), diff.end(), arg), diff.end()) << arg;
    }
    EXPECT_EQ(script.environments[1],
              (std::vector<std::string>{"PATH=/usr/bin", "GIT_DIR=/elsewhere/.git", "HOME=/root",
                                        "GIT_OPTIONAL_LOCKS=0"}));
    // git's refusal, in git's words and advice, and nothing written.
    write_file("sub/a.c", untidy("int bb;"));
    script = {};
    script.answers = {{true, 0, 128, "",
                       "fatal: detected dubious ownership in repository at '/srv/x'\n"
                       "To add an exception for this directory, call:\n\n"
                       "\tgit config --global --add safe.directory /srv/x\n"}};
    install_fake_disk();
    status = call_with_args({"--changed"}, [&](int argc, char** argv) {
        return run_command(run_environment{&ops, &FAKE_GIT, {}, nullptr}, argc, argv);
    });
    EXPECT_EQ(status, 2);
    EXPECT_EQ(captured_stderr(),
              "braxle: git: detected dubious ownership in repository at '/srv/x' (To add an "
              "exception for this directory, call: git config --global --add safe.directory "
              "/srv/x)\n");
    EXPECT_EQ(read_file("sub/a.c"), untidy("int bb;"));
    fake_git = nullptr;
    ASSERT_EQ(chdir("/"), 0);
    remove_tree(dir);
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
