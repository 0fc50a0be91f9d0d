// The diff of --diff, applied by patch and git apply to the old text, gives the new text: for
// the fixtures, for sources full of what the indenter acts on, and for real headers.
#include "runs/diff.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "runs/new_text.h"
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
