/*
 * Checks the plain indenter from the outside: most tests pass a whole source through reindent_text
 * and compare its output, the indented text, or its trace, the text the indenter analysed once
 * literals and comments were blanked or cut. Two go lower, asking is_outdent_line about a single
 * line and calling indent_line with a state and sink of their own. The brace level, open string
 * and open comment live in that state from line to line, so a case's later lines depend on its
 * earlier ones.
 */
#include "indenter/plain/indenter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <thread>

#include "test_support.h"

namespace {

// Tabs become spaces before the trim, which is why a tab at the end of a line goes too. Blank
// lines show up in the trace even where the output drops them, so they can be checked here.
TEST(Indenter, CleaningExpandsTabsAndTrimsTheEnd) {
    struct {
        std::string line;
        std::string cleaned;
    } const cases[] = {
        {"\tint x;\t \n", " int x;\n"},
        {"a\tb\n", "a b\n"},
        {"   \n", "\n"},
        {" \t \t\n", "\n"},
        {"\n", "\n"},
        {"last", "last\n"},
        {"x;  ", "x;\n"},
        {"a\f  \n", "a\f\n"},  // only spaces are trimmed
        {"a \r\n", "a\n"},     // a CRLF ending is set aside while the line is cleaned
        {"a\r \n", "a\r\n"},   // a carriage return that ends no line stops the trim
    };
    for (const auto& c : cases) {
        // With nothing to mask, the trace shows the cleaned line as it is.
        EXPECT_EQ(reindent_text(c.line).trace, c.cleaned) << "line: " << c.line;
    }
}

// Two rules are at work: the text begins with `case` or `default`, or it holds `else` and both
// braces anywhere. Leading spaces are not skipped, so the caller has to pass the text from its
// first column on.
TEST(Indenter, OutdentTest) {
    struct {
        const char* text;
        bool outdent;
    } const cases[] = {
        {"case 1:\n", true},
        {"default:\n", true},
        {"cases = 2;\n", true},  // prefixes count
        {"defaults();\n", true},
        {"} else {\n", true},
        {"else { x(); }\n", true},
        {"} elsewhere {\n", true},  // else inside a longer word counts
        {"{ else }\n", true},       // any order
        {"} else\n", false},        // needs both braces
        {"else {\n", false},
        {"Case 1:\n", false},   // lower case only
        {" case 1:\n", false},  // must begin the text
        {"x = 1; /* case */\n", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_outdent_line(c.text), c.outdent) << "text: " << c.text;
    }
}

// The trace is compared as well, since wrong masking can still leave the indentation right.
TEST(Indenter, WorkedExampleGolden) {
    indent_result result = reindent_text(read_fixture("worked_example.c"));
    EXPECT_EQ(result.output, read_fixture("worked_example.expected"));
    EXPECT_EQ(result.trace,
              "\nint main(void)\n{\n if (x) {\nc = ' ';        \n} else {\nswitch (c) {\n"
              "case 1:\nbreak;\n}\n}\n\n\nreturn 0;\n}\n");
}

// A line's braces count as one balance: a negative one lowers the level before the line is
// written, a positive one raises it afterwards. `} else {` balances to 0, so it is written at the
// level of the body before it, less one for being an outdent line. In the negative level case the
// two `}` lead to -2 and the three `{` after them to -1, 0 and 1, so only `w;` gets four spaces.
TEST(Indenter, LineRules) {
    struct {
        const char* name;
        std::string input;
        std::string output;
    } const cases[] = {
        {"leading blank lines dropped, runs collapsed, final blank kept once",
         "\n \n\t\nx;\n\n  \n\ny;\n\n\n", "x;\n\ny;\n\n"},
        {"kept blank line carries the indentation", "{\na;\n\n\nb;\n}\n",
         "{\n    a;\n    \n    b;\n}\n"},
        {"closing brace at the level of its opener", "f()\n{\n{\nx;\n}\n}\n",
         "f()\n{\n    {\n        x;\n    }\n}\n"},
        {"case and default one level out", "switch (c) {\ncase 1:\nx;\ndefault:\ny;\n}\n",
         "switch (c) {\ncase 1:\n    x;\ndefault:\n    y;\n}\n"},
        {"prefixes of labels and else count", "{\ncases = 1;\n} elsewhere {\nx;\n}\n",
         "{\ncases = 1;\n} elsewhere {\n    x;\n}\n"},
        {"else without both braces not moved", "{\nif (a)\nx;\nelse\ny;\n} else\nz;\n",
         "{\n    if (a)\n    x;\n    else\n    y;\n} else\nz;\n"},
        {"else with its whole block on one line", "{\nelse { y(); }\n}\n", "{\nelse { y(); }\n}\n"},
        {"negative level writes no spaces and is not clamped", "}\n}\nx;\n{\ny;\n{\nz;\n{\nw;\n",
         "}\n}\nx;\n{\ny;\n{\nz;\n{\n    w;\n"},
        {"label below level 0 writes no spaces", "case 1:\n", "case 1:\n"},
        {"preprocessor and comment lines indented like code",
         "{\n#define X 1\n/*\n * note {\n */\n}\n",
         "{\n    #define X 1\n    /*\n    * note {\n    */\n}\n"},
        {"tabs become one space inside literals, text otherwise unchanged",
         "{\n\t\tp(\"a\tb\");  /* x\ty */ \n}\n", "{\n    p(\"a b\");  /* x y */\n}\n"},
        {"last line without a newline gets one", "{\nx;", "{\n    x;\n"},
        {"masked braces do not count", "{\ns = \"}\"; c = '}'; /* } */ // }\nx;\n}\n",
         "{\n    s = \"}\"; c = '}'; /* } */ // }\n    x;\n}\n"},
        {"label after a comment is not moved out", "{\n/* c */ case 1:\n}\n",
         "{\n    /* c */ case 1:\n}\n"},
        {"analysed text cut before the first column",
         "{\ns = \"a\\\n  case\\\nx\";\n/*\n  case 2:\n*/\n}\n",
         "{\n    s = \"a\\\n    case\\\n    x\";\n    /*\n    case 2:\n    */\n}\n"},
        {"CRLF endings kept, everything else sees plain lines",
         "int f()\r\n{\r\n\tx;  \r\n\r\n\r\n}\r\n", "int f()\r\n{\r\n    x;\r\n    \r\n}\r\n"},
        {"lone carriage return is text", "{\na\rb;\r\n}\n", "{\n    a\rb;\r\n}\n"},
        {"braces on comment lines that hold no slash do not count",
         "{\n/* open\n  } { }\n  }\nclose */\nx;\n}\n",
         "{\n    /* open\n    } { }\n    }\n    close */\n    x;\n}\n"},
        {"braces on continued string lines that hold no quote do not count",
         "{\ns = \"a\\\n} }\\\n{\";\nx;\n}\n",
         "{\n    s = \"a\\\n    } }\\\n    {\";\n    x;\n}\n"},
        {"brace in the last column before a line comment counts", "{//\nx;\n}\n",
         "{//\n    x;\n}\n"},
        {"comment closer with no comment open closes nothing", "{\n} // */\nx;\n",
         "{\n} // */\nx;\n"},
        {"brace right before a comment that stays open counts", "{/*\n*/\nx;\n}\n",
         "{/*\n    */\n    x;\n}\n"},
        {"empty input", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reindent_text(c.input).output, c.output) << c.name;
    }
}

TEST(Indenter, TraceShowsAnalysedTextWithoutCarriageReturns) {
    indent_result result = reindent_text("a; // x\r\nb = \"}\"; /* c\r\nd */ {\r\n");
    // A cut line has no newline, so the next trace follows on the same line.
    EXPECT_EQ(result.trace, "a; b =    ;      {\n");
}

// The first input is the one LineRules uses for a kept blank line, plus a blank line at the end;
// there the kept line carries four spaces, here the flag leaves its line end alone.
TEST(Indenter, BareBlankLinesCarryNoIndentation) {
    EXPECT_EQ(reindent_text("{\na;\n\n\nb;\n}\n\n", true).output, "{\n    a;\n\n    b;\n}\n\n");
    EXPECT_EQ(reindent_text("{\r\na;\r\n\r\nb;\r\n}\r\n", true).output,
              "{\r\n    a;\r\n\r\n    b;\r\n}\r\n");
}

// At four columns a level, the first line alone would be indented by about 8.6 billion spaces.
TEST(Indenter, LevelSaturatesInsteadOfOverflowing) {
    text_sink discard;
    sink_open(
        &discard, [](void*, const char*, std::size_t) { return false; }, nullptr);
    discard.failed = true;  // keep the huge indentation out of memory

    indenter_state state;
    state.indent_level = std::numeric_limits<std::int32_t>::max() - 1;
    char opening[] = "{{{{\n";
    indent_line(&state, opening, &discard);
    EXPECT_EQ(state.indent_level, std::numeric_limits<std::int32_t>::max());

    state.indent_level = std::numeric_limits<std::int32_t>::min() + 1;
    // The balance is -3, which from one above the minimum has to stop at the minimum; clamping
    // after the closing braces and then adding the opening one would end one higher. As an outdent
    // line it also asks for a level below the lowest.
    char closing[] = "}}}} else {\n";
    indent_line(&state, closing, &discard);
    EXPECT_EQ(state.indent_level, std::numeric_limits<std::int32_t>::min());
}

// The brace after 100000 letters counts only if the line is taken as a whole: it raises the level
// from 1 to 2, hence the eight spaces before the second body.
TEST(Indenter, LinesOfAnyLengthAreHandledWhole) {
    std::string body(100000, 'x');
    indent_result result = reindent_text("{\n" + body + "{\n" + body + "\n}\n}");
    EXPECT_EQ(result.output, "{\n    " + body + "{\n        " + body + "\n    }\n}\n");
}

// Two runs in two threads each carry their own state: neither sees the other's level, open
// comment or open string.
TEST(Indenter, RunsSideBySideKeepTheirOwnState) {
    const std::string nested = repeat_text("{\n/* x\n\"s\\\n", 200);
    const std::string flat = repeat_text("a;\nb = \"}\";\n", 300);
    const indent_result nested_alone = reindent_text(nested);
    const indent_result flat_alone = reindent_text(flat);
    indent_result nested_together, flat_together;
    std::thread other([&] { nested_together = reindent_text(nested); });
    flat_together = reindent_text(flat);
    // The other thread writes nested_together through the reference it captured, so the result may
    // be read only after the join.
    other.join();
    EXPECT_EQ(nested_together.output, nested_alone.output);
    EXPECT_EQ(flat_together.output, flat_alone.output);
    EXPECT_EQ(flat_together.trace, flat_alone.trace);
}

}  // namespace
