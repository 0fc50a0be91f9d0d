// The diff of --diff, applied by patch and git apply to the old text, gives the new text: for
// the fixtures, for sources full of what the indenter acts on, for real headers, and for files
// whose names hold spaces, tabs, quotes, newlines and other bytes.
#include "runs/text/diff.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "runs/output/quote_name.h"
#include "runs/text/new_text.h"
#include "test_support.h"
#include "tool_runner.h"

namespace {

// Applies `diff` with `command` (run in `dir`, the diff on its standard input); gives its status.
int apply(const std::string& dir, const std::string& command, const std::string& diff) {
    write_file(dir + "/the.diff", diff);
    std::string line = "cd '" + dir + "' && " + command + " < the.diff > /dev/null 2>&1";
    return std::system(line.c_str());
}

// The diff of `text` under the name f.c, and its new text in `new_text`.
std::string diff_of(const std::string& text, std::string* new_text) {
    std::vector<line_fate> fates;
    indent_text(text, {}, new_text, &fates);
    return unified_diff("f.c", fates);
}

// Checks that the diff of `text` applied with patch -p0 (and git apply -p0 when asked) gives
// the new text.
void expect_diff_applies(const std::string& text, bool with_git) {
    std::string new_text;
    std::string diff = diff_of(text, &new_text);
    EXPECT_EQ(diff.empty(), new_text == text);
    if (diff.empty()) {
        return;
    }
    std::string dir = make_scratch_dir();
    write_file(dir + "/f.c", text);
    ASSERT_EQ(apply(dir, "patch -p0 --quiet --force", diff), 0) << diff;
    EXPECT_EQ(read_file(dir + "/f.c"), new_text) << diff;
    if (with_git) {
        write_file(dir + "/f.c", text);
        ASSERT_EQ(apply(dir, "git apply -p0 --unsafe-paths", diff), 0) << diff;
        EXPECT_EQ(read_file(dir + "/f.c"), new_text) << diff;
    }
    remove_tree(dir);
}

TEST(Diff, HunksWithThreeLinesOfContext) {
    std::string text = "a;\nb;\nc;\nd;\ne;\n{\nf;\n}\ng;\nh;\ni;\nj;\nk;\nl;\nm;\n{\nn;\n}\n";
    std::string new_text;
    EXPECT_EQ(diff_of(text, &new_text),
              "--- f.c\n+++ f.c\n"
              "@@ -4,7 +4,7 @@\n d;\n e;\n {\n-f;\n+    f;\n }\n g;\n h;\n"
              "@@ -14,5 +14,5 @@\n l;\n m;\n {\n-n;\n+    n;\n }\n");
}

// What diff -u gives for `old_text` against `new_text`, both named f.c.
std::string diff_u(const std::string& old_text, const std::string& new_text) {
    std::string dir = make_scratch_dir();
    write_file(dir + "/old", old_text);
    write_file(dir + "/new", new_text);
    std::string line = "cd '" + dir + "' && diff -u --label f.c --label f.c old new > out";
    EXPECT_EQ(WEXITSTATUS(std::system(line.c_str())), 1) << "diff -u found no difference";
    std::string out = read_file(dir + "/out");
    remove_tree(dir);
    return out;
}

// The hunk headers of `diff`, in order.
std::vector<std::string> hunk_headers(const std::string& diff) {
    std::vector<std::string> headers;
    for (std::size_t at = diff.find("\n@@ "); at != std::string::npos;
         at = diff.find("\n@@ ", at + 1)) {
        headers.push_back(diff.substr(at + 1, diff.find('\n', at + 1) - at - 1));
    }
    return headers;
}

// Hunks as diff -u makes them: a hunk after dropped lines starts at its own line of the new
// text, and two changes with six unchanged lines between them share one hunk.
TEST(Diff, HunksAsDiffMakesThem) {
    const std::string six = "p1;\np2;\np3;\np4;\np5;\np6;\n";
    struct {
        const char* name;
        std::string text;
        std::vector<std::string> headers;
    } const cases[] = {
        {"a hunk after dropped lines",
         "int a;\n\n\n" + six + "p7;\np8;\n\tq;\n",
         {"@@ -1,6 +1,5 @@", "@@ -9,4 +8,4 @@"}},
        {"six unchanged lines between two changes",
         "\ta;\n" + six + "\tb;\np7;\np8;\n",
         {"@@ -1,10 +1,10 @@"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string new_text;
        std::string diff = diff_of(c.text, &new_text);
        EXPECT_EQ(hunk_headers(diff), c.headers) << diff;
        EXPECT_EQ(diff, diff_u(c.text, new_text));
    }
}

TEST(Diff, DroppedLinesAndAMissingLastNewline) {
    std::string text = "\n\nx;\n\n\n\ny;\n{\nz;";
    std::string new_text;
    EXPECT_EQ(diff_of(text, &new_text),
              "--- f.c\n+++ f.c\n@@ -1,9 +1,5 @@\n-\n-\n x;\n \n-\n-\n y;\n {\n-z;\n"
              "\\ No newline at end of file\n+    z;\n");
    expect_diff_applies(text, true);
}

TEST(Diff, AppliesToFixturesGeneratedSourcesAndHeaders) {
    expect_diff_applies(read_fixture("worked_example.c"), true);
    expect_diff_applies("{\r\n\tx;\r\n\r\n\r\n}\r\n", true);
    std::mt19937 random(7);
    static const char* const pieces[] = {"{",        "}",  "\"", "'{'", "/*", "*/", "//", "case 1:",
                                         "} else {", "\t", "  ", "\n",  "\n", "\n", "x;", "\r\n"};
    for (int source = 0; source < 40; ++source) {
        std::string text;
        for (int piece = 0; piece < 300; ++piece) {
            text += pieces[random() % (sizeof pieces / sizeof *pieces)];
        }
        expect_diff_applies(text, source < 5);
    }
    int headers = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/include")) {
        if (entry.is_regular_file() && entry.path().extension() == ".h" && headers < 30) {
            expect_diff_applies(read_file(entry.path().string()), headers < 3);
            ++headers;
        }
    }
    EXPECT_GT(headers, 10);
}

// Names as --check lists them and as the diff headers carry them. --check quotes as git does;
// a diff header also quotes a name that starts or ends with a space (patch would drop it) and
// ends an unquoted name with a space by a tab.
TEST(QuoteName, CheckEntriesAndDiffHeaders) {
    struct {
        const char* what;
        std::string name;
        std::string listed;  // by --check, without its newline
        std::string header;  // NAME of "--- NAME"
    } const cases[] = {
        {"plain", "src/a.c", "src/a.c", "src/a.c"},
        {"printable ASCII", "~!#$%&'()*+,-:;<=>?@[]^_`{|}.c", "~!#$%&'()*+,-:;<=>?@[]^_`{|}.c",
         "~!#$%&'()*+,-:;<=>?@[]^_`{|}.c"},
        {"leading dash", "-x.c", "-x.c", "-x.c"},
        {"space", "t/sp ace.c", "t/sp ace.c", "t/sp ace.c\t"},
        {"leading space", " a.c", " a.c", "\" a.c\""},
        {"trailing space", "a.c ", "a.c ", "\"a.c \""},
        {"tab", "t/a\tb.c", "\"t/a\\tb.c\"", "\"t/a\\tb.c\""},
        {"newline", "z\nt/victim.c", "\"z\\nt/victim.c\"", "\"z\\nt/victim.c\""},
        {"lettered escapes", "\a\b\v\f\r", "\"\\a\\b\\v\\f\\r\"", "\"\\a\\b\\v\\f\\r\""},
        {"octal escapes", "\x01\x1f\x7f", "\"\\001\\037\\177\"", "\"\\001\\037\\177\""},
        {"double quote", "q\"a.c", "\"q\\\"a.c\"", "\"q\\\"a.c\""},
        {"backslash", "b\\a.c", "\"b\\\\a.c\"", "\"b\\\\a.c\""},
        {"UTF-8", "caf\xc3\xa9.c", "\"caf\\303\\251.c\"", "\"caf\\303\\251.c\""},
        {"not UTF-8", "\xff\x80.c", "\"\\377\\200.c\"", "\"\\377\\200.c\""},
        {"space and a quoted byte", "a b\t.c", "\"a b\\t.c\"", "\"a b\\t.c\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(quoted_name(c.name), c.listed);
        EXPECT_EQ(check_entry(c.name, false), c.listed + "\n");
        EXPECT_EQ(check_entry(c.name, true), c.name + '\0');
        EXPECT_EQ(diff_header(c.name), "--- " + c.header + "\n+++ " + c.header + "\n");
    }
}

// --diff over a tree of awkward names, applied with patch -p0 and with git apply -p0, gives
// every file its new text and touches nothing else: t/victim.c, which needs no change, stays as
// it is although a directory "z<newline>t" holds a victim.c that does.
TEST(DiffNames, EveryNameReadsBackInPatchAndGitApply) {
    const std::string names[] = {
        "t/plain.c",       "t/sp ace.c",        "t/two  spaces .c", "t/a\tb.c",
        "t/q\"uote.c",     "t/\"lead.c",        "t/back\\slash.c",  "t/\xff\xfe.c",
        "t/caf\xc3\xa9.c", "t/ctl\x01\x7f\r.c", "z\nt/victim.c",    "-dash.c",
        " lead.c",         "trail.c ",          "\"both\".c",       "\t.c",
    };
    std::string dir = make_scratch_dir();
    for (const char* sub : {"/t", "/z\nt"}) {
        ASSERT_EQ(mkdir((dir + sub).c_str(), 0755), 0);
    }
    const std::string tidy = "t/victim.c";
    auto write_old_texts = [&] {
        for (const std::string& name : names) {
            write_file(dir + "/" + name, OLD_TEXT);
        }
        write_file(dir + "/" + tidy, NEW_TEXT);
    };
    write_old_texts();
    // The operands: each top-level directory once, and each top-level file.
    std::vector<std::string> args = {"--diff", "--"};
    for (const std::string& name : names) {
        std::string top = name.substr(0, name.find('/'));
        if (std::find(args.begin(), args.end(), top) == args.end()) {
            args.push_back(top);
        }
    }
    run_result result = run_tool(dir, args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "");
    const std::vector<std::string> listed = list_dir(dir + "/t");
    for (const char* command : {"patch -p0 --quiet --force", "git apply -p0 --unsafe-paths"}) {
        SCOPED_TRACE(command);
        write_old_texts();
        EXPECT_EQ(apply(dir, command, result.out), 0) << result.out;
        for (const std::string& name : names) {
            EXPECT_EQ(read_file(dir + "/" + name), NEW_TEXT) << name;
        }
        EXPECT_EQ(read_file(dir + "/" + tidy), NEW_TEXT);
        EXPECT_EQ(list_dir(dir + "/t"), listed);
        EXPECT_EQ(list_dir(dir + "/z\nt"), std::vector<std::string>{"victim.c"});
    }
    remove_tree(dir);
}

}  // namespace
