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
         "int f(int x)\r\n{\r\n        switch (x) {\r\n        case 1:\r\n                if (x) {\r\n"
         "                        y();\r\n                } else {\r\n                        z();\r\n"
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
