// The diff of --diff, applied by patch and git apply to the old text, gives the new text: for
// the fixtures, for sources full of what the indenter acts on, and for real headers.
#include "driver/diff.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "driver/new_text.h"
#include "test_support.h"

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
    indent_text(text, false, new_text, &fates);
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

}  // namespace
