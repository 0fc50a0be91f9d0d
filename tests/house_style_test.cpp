// House styles: indentation of any width, or tabs, in both styles of the formatter run.
#include <gtest/gtest.h>

#include <string>

#include "runs/new_text.h"
#include "test_support.h"

namespace {

layout_options plain_with(std::int32_t width, bool tabs = false) {
    layout_options layout;
    layout.indent_width = width;
    layout.indent_tabs = tabs;
    return layout;
}

std::string with(const layout_options& layout, const std::string& text) {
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
        layout_options layout;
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

layout_options gnu_layout() {
    layout_options layout;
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
    layout_options spaces = gnu_layout();
    spaces.use_tabs = false;
    const std::string in_spaces = with(spaces, GNU_TEXT);
    EXPECT_EQ(in_spaces.find('\t'), std::string::npos);
    EXPECT_NE(in_spaces.find("\n        {\n          n++;\n"), std::string::npos) << in_spaces;
    layout_options kr = gnu_layout();
    kr.indent_braces = false;
    EXPECT_EQ(with(kr, "if (x)\n{\ny ();\n}\nelse\n{\nz ();\n}\n"),
              "if (x)\n{\n  y ();\n}\nelse\n{\n  z ();\n}\n");
}

// With tabs filling the indentation, both styles write a tab for every tab width of columns.
TEST(HouseStyle, TabsFillTheIndentation) {
    layout_options plain = plain_with(3);
    plain.use_tabs = true;
    plain.tab_width = 4;
    EXPECT_EQ(with(plain, "f()\n{\n{\n{\nx;\n}\n}\n}\n"),
              "f()\n{\n   {\n\t  {\n\t\t x;\n\t  }\n   }\n}\n");
    layout_options aligned = plain;
    aligned.style = indent_style::aligned;
    EXPECT_EQ(with(aligned, "f()\n{\n{\n{\nx;\n}\n}\n}\n"),
              "f()\n{\n   {\n\t  {\n\t\t x;\n\t  }\n   }\n}\n");
}

}  // namespace
