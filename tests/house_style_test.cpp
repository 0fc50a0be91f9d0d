// House styles: indentation of any width, or tabs, in both styles of the formatter run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "runs/text/new_text.h"
#include "test_support.h"
#include "tool_runner.h"

namespace {

house_style plain_with(std::int32_t width, bool tabs = false) {
    house_style layout;
    layout.indent_width = width;
    layout.indent_tabs = tabs;
    return layout;
}

std::string with(const house_style& layout, const std::string& text) {
    std::string result;
    indent_text(text, layout, &result);
    return result;
}

// The default style writes each level at the width asked for, or as one tab; labels and
// `} else {` lines stay one level out, blank lines and line ends as they were.
TEST(HouseStyle, DefaultStyleAtAnyWidthOrWithTabs) {
    const std::string text =
        "int f(int x)\r\n{\r\nswitch (x) {\r\ncase 1:\r\nif (x) {\r\n\ty();\r\n} else {\r\n"
        "z();\r\n}\r\n\r\n}\r\n}\r\n";
    struct {
        house_style layout;
        std::string output;
    } const cases[] = {
        {plain_with(2),
         "int f(int x)\r\n{\r\n  switch (x) {\r\n  case 1:\r\n    if (x) {\r\n      y();\r\n"
         "    } else {\r\n      z();\r\n    }\r\n    \r\n  }\r\n}\r\n"},
        {plain_with(8),
         "int f(int x)\r\n{\r\n        switch (x) {\r\n        case 1:\r\n                if (x) "
         "{\r\n"
         "                        y();\r\n                } else {\r\n                        "
         "z();\r\n"
         "                }\r\n                \r\n        }\r\n}\r\n"},
        {plain_with(4, true),
         "int f(int x)\r\n{\r\n\tswitch (x) {\r\n\tcase 1:\r\n\t\tif (x) {\r\n\t\t\ty();\r\n"
         "\t\t} else {\r\n\t\t\tz();\r\n\t\t}\r\n\t\t\r\n\t}\r\n}\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(with(c.layout, text), c.output);
    }
    // Four columns is the default, byte for byte.
    const std::string example = read_fixture("worked_example.c");
    EXPECT_EQ(with(plain_with(4), example), reindent_text(example).output);
}

}  // namespace

namespace {

// The GNU layout: two columns a level, the braces of a control statement's body (and of a
// case's block) on lines of their own one level in, indentation written with a tab for every
// eight columns.
const char* const GNU_TEXT =
    "static int\n"
    "count (const char *text, int wanted)\n"
    "{\n"
    "  int n = 0;\n"
    "\n"
    "  if (text == NULL)\n"
    "    return 0;\n"
    "  for (; *text; text++)\n"
    "    {\n"
    "      if (*text == wanted)\n"
    "\t{\n"
    "\t  n++;\n"
    "\t  continue;\n"
    "\t}\n"
    "      else if (n > 10)\n"
    "\tbreak;\n"
    "      switch (*text)\n"
    "\t{\n"
    "\tcase 'a':\n"
    "\t  n += 2;\n"
    "\t  break;\n"
    "\tdefault:\n"
    "\t  {\n"
    "\t    int k = call (n,\n"
    "\t\t\t  wanted);\n"
    "\t    n += k;\n"
    "\t  }\n"
    "\t  break;\n"
    "\t}\n"
    "    }\n"
    "  do\n"
    "    {\n"
    "      n--;\n"
    "    }\n"
    "  while (n > 100);\n"
    "  return n;\n"
    "}\n";

house_style gnu_layout() {
    house_style layout;
    layout.style = indent_style::aligned;
    layout.indent_width = 2;
    layout.use_tabs = true;
    layout.indent_braces = true;
    return layout;
}

std::string stripped(const std::string& text) {
    std::string result;
    bool line_start = true;
    for (char c : text) {
        if (!(line_start && (c == ' ' || c == '\t'))) {
            result += c;
            line_start = c == '\n';
        }
    }
    return result;
}

TEST(HouseStyle, GnuLayoutIsKeptAndRebuilt) {
    EXPECT_EQ(with(gnu_layout(), GNU_TEXT), GNU_TEXT);
    // Continuation lines keep their offset once the text has shown itself trusted; stripped,
    // they align after the open parenthesis, as here.
    EXPECT_EQ(with(gnu_layout(), stripped(GNU_TEXT)), GNU_TEXT);
    // The same layout in spaces alone, and with the braces at their statement's level.
    house_style spaces = gnu_layout();
    spaces.use_tabs = false;
    const std::string in_spaces = with(spaces, GNU_TEXT);
    EXPECT_EQ(in_spaces.find('\t'), std::string::npos);
    EXPECT_NE(in_spaces.find("\n        {\n          n++;\n"), std::string::npos) << in_spaces;
    house_style kr = gnu_layout();
    kr.indent_braces = false;
    EXPECT_EQ(with(kr, "if (x)\n{\ny ();\n}\nelse\n{\nz ();\n}\n"),
              "if (x)\n{\n  y ();\n}\nelse\n{\n  z ();\n}\n");
}

// With tabs filling the indentation, both styles write a tab for every tab width of columns.
TEST(HouseStyle, TabsFillTheIndentation) {
    house_style plain = plain_with(3);
    plain.use_tabs = true;
    plain.tab_width = 4;
    EXPECT_EQ(with(plain, "f()\n{\n{\n{\nx;\n}\n}\n}\n"),
              "f()\n{\n   {\n\t  {\n\t\t x;\n\t  }\n   }\n}\n");
    house_style aligned = plain;
    aligned.style = indent_style::aligned;
    EXPECT_EQ(with(aligned, "f()\n{\n{\n{\nx;\n}\n}\n}\n"),
              "f()\n{\n   {\n\t  {\n\t\t x;\n\t  }\n   }\n}\n");
}

}  // namespace

namespace {

// What `braxle --guess-style` prints for one file that holds `text`: the share of lines each
// house style would change, by its label, and the settings it proposes.
struct guessed_style {
    std::map<std::string, std::string> shares;
    std::vector<std::string> labels;  // in the order printed
    std::string settings;
};

guessed_style guess_style_of(const std::string& text) {
    const std::string dir = make_scratch_dir();
    write_file(dir + "/a.c", text);
    const run_result result = run_tool(dir, {"--guess-style", "a.c"});
    remove_tree(dir);
    EXPECT_EQ(result.status, 0) << result.err;
    guessed_style guessed;
    const std::string proposal =
        "# the fewest changes, as a .braxle file (blank-line runs are kept):\n";
    const std::size_t at = result.out.find(proposal);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no settings proposed:\n" << result.out;
        return guessed;
    }
    guessed.settings = result.out.substr(at + proposal.size());
    std::istringstream lines(result.out.substr(0, at));
    std::string line;
    std::getline(lines, line);  // how many lines in how many files
    while (std::getline(lines, line)) {
        // "#   LABEL" padded with spaces, then the share: "#   indent = 4, tab-width = 8   0.81%"
        const std::size_t share = line.find_last_of(' ') + 1;
        const std::size_t label_end = line.find_last_not_of(' ', share - 1) + 1;
        const std::string label = line.substr(4, label_end - 4);
        guessed.labels.push_back(label);
        guessed.shares[label] = line.substr(share);
    }
    return guessed;
}

// A line indented with spaces and then a tab is measured with the tab reaching the next tab
// stop, wherever the spaces before it end: the styles that keep mixed indentation keep the line
// when it measures the columns its level is due (a tab of 8 or of 4 columns a level), and change
// it like the style without keep-mixed-indent when it does not. Without keep-mixed-indent every
// such line is changed.
TEST(HouseStyle, GuessStyleMeasuresATabAfterSpacesToTheNextTabStop) {
    const std::string at_level_one = "int f(void)\n{\n@a();\n}\n";
    const std::string at_level_two = "int f(void)\n{\n\tif (b) {\n@c();\n\t}\n}\n";
    struct {
        std::string indentation;  // of the one line not indented with tabs alone
        int level;
        bool kept_at_eight;  // measures 8 columns a level with tabs of 8
        bool kept_at_four;   // measures 4 columns a level with tabs of 4
    } const cases[] = {
        {" \t", 1, true, true},          {"   \t", 1, true, true},
        {"    \t", 1, true, false},  // at tabs of 4 the spaces reach a stop: the tab goes on to 8
        {"\t        ", 2, true, false},  {"        \t", 2, true, false},
        {"     \t\t", 2, true, false},   {"  \t  \t", 2, true, true},
        {"      \t  ", 1, false, false},  // 10 columns either way
    };
    for (const auto& c : cases) {
        std::string text = c.level == 1 ? at_level_one : at_level_two;
        text.replace(text.find('@'), 1, c.indentation);
        SCOPED_TRACE(text);
        guessed_style guessed = guess_style_of(text);
        const std::pair<std::string, bool> tab_widths[] = {{"8", c.kept_at_eight},
                                                           {"4", c.kept_at_four}};
        for (const auto& [tab_width, kept] : tab_widths) {
            SCOPED_TRACE("tabs of " + tab_width);
            const std::string label = "indent = tab, tab-width = " + tab_width;
            const std::string keeping = label + ", keep-mixed-indent";
            ASSERT_TRUE(guessed.shares.count(label) == 1 && guessed.shares.count(keeping) == 1);
            EXPECT_NE(guessed.shares[label], "0.00%");
            EXPECT_EQ(guessed.shares[keeping], kept ? "0.00%" : guessed.shares[label]);
        }
    }
}

// Where house styles tie for the fewest changes, the one printed first wins: the list starts with
// four spaces, the default, and each style comes before the one that adds keep-mixed-indent to
// it, so that a tie never proposes a setting the files give no reason for. Each text here makes
// the styles named tie on purpose.
TEST(HouseStyle, GuessStyleBreaksATieForTheStylePrintedFirst) {
    struct {
        const char* name;
        std::string text;
        std::vector<std::string> tied;  // in the order printed
        std::string settings;
    } const cases[] = {
        {"nothing indented: every style ties",
         "int x;\nint y;\n",
         {"indent = 4, tab-width = 8", "indent = tab, tab-width = 8",
          "indent = 2, tab-width = 8, indent-braces"},
         "style = aligned\nindent = 4\ntab-width = 8\n"},
        {"tabs alone: tabs of 8 and 4, each with and without keep-mixed-indent",
         "int f(void)\n{\n\tif (a)\n\t\tb();\n}\n",
         {"indent = tab, tab-width = 8", "indent = tab, tab-width = 8, keep-mixed-indent",
          "indent = tab, tab-width = 4", "indent = tab, tab-width = 4, keep-mixed-indent"},
         "style = aligned\nindent = tab\ntab-width = 8\n"},
        {"two spaces: the GNU layouts, with no brace to set in, write the same",
         "int f(void)\n{\n  if (a)\n    b();\n}\n",
         {"indent = 2, tab-width = 8", "indent = 2, tab-width = 8, indent-braces, use-tabs",
          "indent = 2, tab-width = 8, indent-braces, use-tabs, keep-mixed-indent",
          "indent = 2, tab-width = 8, indent-braces"},
         "style = aligned\nindent = 2\ntab-width = 8\n"},
        {"a mixed line kept with tabs of 8 and with tabs of 4",
         "int f(void)\n{\n\ta();\n  \tb();\n}\n",
         {"indent = tab, tab-width = 8, keep-mixed-indent",
          "indent = tab, tab-width = 4, keep-mixed-indent"},
         "style = aligned\nindent = tab\ntab-width = 8\nkeep-mixed-indent = true\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        guessed_style guessed = guess_style_of(c.text);
        ASSERT_EQ(guessed.labels.size(), guessed.shares.size());  // each label printed once
        double fewest = 100.0;
        for (const auto& entry : guessed.shares) {
            fewest = std::min(fewest, std::strtod(entry.second.c_str(), nullptr));
        }
        // The styles named tie for the fewest changes, and are printed in this order.
        std::vector<std::string> in_order;
        for (const std::string& label : guessed.labels) {
            if (std::find(c.tied.begin(), c.tied.end(), label) != c.tied.end()) {
                in_order.push_back(label);
            }
        }
        EXPECT_EQ(in_order, c.tied);
        for (const std::string& label : c.tied) {
            EXPECT_EQ(std::strtod(guessed.shares[label].c_str(), nullptr), fewest) << label;
        }
        EXPECT_EQ(guessed.settings, c.settings);
    }
}

}  // namespace
