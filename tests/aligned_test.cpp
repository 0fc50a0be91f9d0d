#include "indenter/aligned/aligned.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "indenter/aligned/code_events.h"
#include "runs/text/new_text.h"

namespace {

std::string aligned(std::string_view text) {
    std::string result;
    indent_text(text, {indent_style::aligned}, &result);
    return result;
}

// `text` with each line's leading whitespace dropped, or replaced by 0 to 12 spaces.
std::string damaged(std::string_view text, bool random, unsigned seed) {
    std::mt19937 generator(seed);
    std::string result;
    bool line_start = true;
    for (char c : text) {
        if (line_start && (c == ' ' || c == '\t')) {
            continue;
        }
        if (line_start && random) {
            result.append(std::uniform_int_distribution<int>(0, 12)(generator), ' ');
        }
        line_start = c == '\n';
        result += c;
    }
    return result;
}

std::string without_whitespace(std::string_view text) {
    std::string result;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c)) == 0) {
            result += c;
        }
    }
    return result;
}

// Each rule in a few lines as they should come out: kept as they are, and rebuilt from the
// same lines with their indentation stripped or scrambled. (Before any statement has shown
// the indentation damaged, a comment's first line after its `/*` decides whether its lines are
// rebuilt: where it stands as a rebuilt one would, the comment stays as written.)
struct layout_case {
    const char* rule;
    const char* text;
};

const layout_case layout_cases[] = {
    {"braces", "int f(void)\n{\n    if (x) {\n        y();\n    }\n    return 0;\n}\n"},
    {"body without braces", "void f(void)\n{\n    if (a)\n        b();\n    c();\n}\n"},
    {"nested bodies",
     "void f(void)\n{\n    for (;;)\n        while (x)\n            if (y)\n                z();\n"
     "    done();\n}\n"},
    {"else if chain",
     "void f(void)\n{\n    if (a)\n        x();\n    else if (b)\n        y();\n    else\n"
     "        z();\n    w();\n}\n"},
    {"dangling else",
     "void f(void)\n{\n    if (a)\n        if (b)\n            x();\n        else\n"
     "            y();\n    else\n        z();\n}\n"},
    {"} else {",
     "void f(void)\n{\n    if (a) {\n        x();\n    } else {\n        y();\n    }\n}\n"},
    {"do while",
     "void f(void)\n{\n    do\n        x();\n    while (a);\n    do {\n        y();\n    } while "
     "(b);\n"
     "    z();\n}\n"},
    {"switch and case",
     "void f(int c)\n{\n    switch (c) {\n    case 1:\n        x();\n        break;\n"
     "    default:\n        y();\n    }\n}\n"},
    {"comments about the next case at the case labels",
     "void f(int c)\n{\n    switch (c) {\n    /* One.  */\n    case 1:\n        x();\n        "
     "break;\n"
     "    /* Two and three.  */\n    case 2:\n        y();\n        /* Then z.  */\n        z();\n"
     "    /* Fall through.  */\n    case 3:\n        w();\n    }\n}\n"},
    {"case block on its own line, a comment before it",
     "void f(int c)\n{\n    switch (c) {\n    case 1:\n        /* one */\n    {\n        x();\n"
     "        break;\n    }\n    default:\n        y();\n    }\n}\n"},
    {"block on its own line after a label",
     "void f(void)\n{\nagain:\n    {\n        x();\n    }\n    goto again;\n}\n"},
    {"extern C", "extern \"C\" {\nint f(void);\n}\n"},
    {"continuation after (",
     "void f(void)\n{\n    call(first,\n         second);\n    x = g(a,\n          b);\n}\n"},
    {"arguments of a call far right two levels in",
     "void f(void)\n{\n    static const struct very_long_type_name table_of_entries = MAKE_ENTRY "
     "(first,\n"
     "            second);\n}\n"},
    {"condition two levels in", "void f(void)\n{\n    if (a\n            && b)\n        c();\n}\n"},
    {"parentheses still open at the line's end, after a tab and a statement expression",
     "void f(void)\n{\n    y = g(\t({ x = 5; x; }), h(c,\n                                   d),\n"
     "          e);\n}\n"},
    {"continuation after =",
     "void f(void)\n{\n    int total = first\n                + second;\n}\n"},
    {"value after an = that ends the line",
     "void f(void)\n{\n    total =\n        first\n        + second;\n}\n"},
    {"line beginning with =",
     "void f(void)\n{\n    struct s *p\n        = lookup (x,\n                  y);\n}\n"},
    {"arguments under the called name",
     "void f(void)\n{\n    report\n    /* why */\n    (first, second);\n}\n"},
    {"closing parenthesis on its own line under the opening one",
     "void f(void)\n{\n    call (first,\n          second\n         );\n}\n"},
    {"returned value under its start",
     "int f(void)\n{\n    return first\n           || second;\n}\n"},
    {"initializer list", "static int table[] = {\n    1, 2,\n    3,\n};\n"},
    {"enum list", "enum colour {\n    RED,\n    GREEN\n};\n"},
    {"struct body", "struct point {\n    int x;\n    int y;\n};\n"},
    {"block comment",
     "void f(void)\n{\n    w();\n    /*\n     * A comment whose stars stay\n     * under the first "
     "one.\n     */\n"
     "    x();\n}\n"},
    {"comment with text after /*",
     "void f(void)\n{\n    w();\n    /* The text of this comment\n       goes on under its first "
     "word.  */\n"
     "    x();\n}\n"},
    {"file comment, text under its first word",
     "/* The file's first comment: its lines go\n   under the text after the opener.  */\nint "
     "a;\n"},
    {"file comment of stars",
     "/*\n * Stars one column right of the opener,\n * under its star.\n */\nint a;\n"},
    {"documentation comment with headings",
     "/*\nFUNCTION\n    open_thing\n\nSYNOPSIS\n    int open_thing\n      (const char *name,\n"
     "       int flags);\n\nDESCRIPTION\n    Opens the thing\n    (once).\n.#define THING 1\n*/\n"
     "int a;\n"},
    {"nested comment after damage shows",
     "int a;\nstruct s {\n    int b;\n    /* Member comment\n       on two lines.  */\n    int "
     "c;\n};\n"},
    {"word in stars starting a comment's line",
     "void f(void)\n{\n    w();\n    /* Text of the comment that\n       goes on and\n"
     "       *really* ends.  */\n    x();\n}\n"},
    {"comment closed on a line of its own, under its opener",
     "void f(void)\n{\n    w();\n    /* Text of the comment\n       goes on.\n    */\n    "
     "x();\n}\n"},
    {"labels at column 0", "void f(void)\n{\n    x();\nagain:\n    y();\n    goto again;\n}\n"},
    {"preprocessor branches",
     "void f(void)\n{\n#ifdef A\n    if (a) {\n#else\n    if (b) {\n#endif\n        x();\n    "
     "}\n}\n"},
    {"macro body with a control statement",
     "#define SWAP(a, b) \\\n  do \\\n    { \\\n      t = call (a, \\\n                b); \\\n"
     "      if (t) \\\n        a = b; \\\n    } \\\n  while (0)\nint x;\n"},
    {"macro body of braced lists",
     "#define TABLE \\\n{ first, \\\n  second }, \\\n{ third }\nint x;\n"},
    {"character and string literals",
     "void f(void)\n{\n    if (c == '\"')\n        x(\"{\");\n    cases = 1;\n    "
     "elsewhere();\n}\n"},
    {"type on a line of its own", "static int\ncount(void)\n{\n    return 0;\n}\n"},
    {"macro without semicolon", "void f(void)\n{\n    BEGIN_LOOP (x)\n    y();\n}\n"},
};

TEST(Aligned, WellFormattedCodeStaysAsItIs) {
    for (const layout_case& c : layout_cases) {
        EXPECT_EQ(aligned(c.text), c.text) << c.rule;
    }
}

TEST(Aligned, StrippedIndentationIsRebuilt) {
    for (const layout_case& c : layout_cases) {
        EXPECT_EQ(aligned(damaged(c.text, false, 0)), c.text) << c.rule;
    }
}

TEST(Aligned, ScrambledIndentationIsRebuilt) {
    // Prefixed with a function whose statements show the indentation is damaged.
    const std::string evidence = "int g(void)\n{\n    a();\n    b();\n    c();\n}\n";
    for (const layout_case& c : layout_cases) {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            std::string text = evidence + c.text;
            std::string input = damaged(evidence, false, 0) + damaged(c.text, true, seed);
            EXPECT_EQ(aligned(input), text) << c.rule << ", seed " << seed;
        }
    }
}

TEST(Aligned, LinesThatAreDataOrDirectivesKeepTheirBytes) {
    struct {
        const char* rule;
        const char* input;
        const char* output;
    } const cases[] = {
        {"string continued with a backslash", "void f(void)\n{\n  s = \"abc\\\n   def\\\n\";\n}\n",
         "void f(void)\n{\n    s = \"abc\\\n   def\\\n\";\n}\n"},
        {"directive continuation",
         "#define TWICE(x) \\\n  do { x; \\\n     x; } while (0)\nint a;\n",
         "#define TWICE(x) \\\n  do { x; \\\n     x; } while (0)\nint a;\n"},
        {"tabs inside a line", "int\ta;\t/* x */\n", "int\ta;\t/* x */\n"},
        {"trailing whitespace and CRLF", "int a;  \t\r\n\t\r\n", "int a;\r\n\r\n"},
        {"blank runs kept, bare", "int a;\n\n  \n\nint b;\n", "int a;\n\n\n\nint b;\n"},
        {"last line gets its newline", "int a;", "int a;\n"},
        {"an initializer's brace a level in stays there, its elements in from it",
         "static int t[] =\n    {\n        1, 2,\n    };\nint a;\n",
         "static int t[] =\n    {\n        1, 2,\n    };\nint a;\n"},
        {"stripped, an initializer's brace stands at its statement's level",
         "static int t[] =\n{\n1, 2,\n};\n", "static int t[] =\n{\n    1, 2,\n};\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(aligned(c.input), c.output) << c.rule;
    }
}

TEST(Aligned, CommentsBeforeAnyEvidenceDecideOnTheirOwnLines) {
    struct {
        const char* rule;
        const char* input;
        const char* output;
    } const cases[] = {
        {"first line in place by chance, the next not",
         "  /* First line\n     in place\n    then off.  */\nint a;\n",
         "/* First line\n   in place\n   then off.  */\nint a;\n"},
        {"first line in place, the next under the opener",
         "/* Title\n   Copyright\n\nLicense text\nat column 0.  */\nint a;\n",
         "/* Title\n   Copyright\n\nLicense text\nat column 0.  */\nint a;\n"},
        {"first line under the opener where text followed it", "/* Title\nBody.  */\nint a;\n",
         "/* Title\n   Body.  */\nint a;\n"},
        {"first line off where it would go, with nothing else to go by",
         "/* Title\n      Indented body\n      goes on.  */\nint a;\n",
         "/* Title\n   Indented body\n   goes on.  */\nint a;\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(aligned(c.input), c.output) << c.rule;
    }
}

// A text as the aligned style must write it, exactly.
struct exact_case {
    const char* rule;
    const char* input;
    const char* output;
};

// Each case's input comes out as its output, whether the scan passes over the tokens that move
// nothing or takes every token one at a time, and a second run leaves that output as it is.
template <std::size_t count>
void expect_exact(const exact_case (&cases)[count]) {
    const house_style house{indent_style::aligned};
    for (const exact_case& c : cases) {
        std::string taken_one_by_one;
        indent_text(c.input, house, &taken_one_by_one, nullptr, nullptr, scan_mode::exact);
        EXPECT_EQ(aligned(c.input), c.output) << c.rule;
        EXPECT_EQ(taken_one_by_one, c.output) << c.rule << ", tokens taken one by one";
        EXPECT_EQ(aligned(c.output), c.output) << c.rule << ", second run";
    }
}

// The `while` that ends a `do` in the body of an `if` without braces stands where the `do`
// stands, not out at the `if`; an `else` after it still finds its `if`.
TEST(Aligned, WhileOfADoInABodyWithoutBracesStandsAtTheDo) {
    const exact_case cases[] = {
        {"in an if's body", "void f(void)\n{\nif (a)\ndo\nx();\nwhile (b);\ny();\n}\n",
         "void f(void)\n{\n    if (a)\n        do\n            x();\n        while (b);\n    y();\n"
         "}\n"},
        {"in an if's body, then the if's else",
         "void f(void)\n{\nif (a)\ndo\nx();\nwhile (b);\nelse\ny();\n}\n",
         "void f(void)\n{\n    if (a)\n        do\n            x();\n        while (b);\n    else\n"
         "        y();\n}\n"},
        {"in an if's body in a loop's body",
         "void f(void)\n{\nfor (;;)\nif (a)\ndo\nx();\nwhile (b);\ny();\n}\n",
         "void f(void)\n{\n    for (;;)\n        if (a)\n            do\n                x();\n"
         "            while (b);\n    y();\n}\n"},
        {"with braces, in an if's body",
         "void f(void)\n{\nif (a)\ndo {\nx();\n} while (b);\ny();\n}\n",
         "void f(void)\n{\n    if (a)\n        do {\n            x();\n        } while (b);\n"
         "    y();\n}\n"},
    };
    expect_exact(cases);
}

// A label at the start of an `else` body begins the body's statement: an `if` after it is no
// `else if` (which would take the else's place), and its own body goes one level in from it.
TEST(Aligned, IfAfterALabelInAnElseBodyIsNoElseIf) {
    const exact_case cases[] = {
        {"label on a line of its own",
         "void f(void)\n{\nif (a)\nx();\nelse\nagain:\nif (b)\ny();\nz();\n}\n",
         "void f(void)\n{\n    if (a)\n        x();\n    else\nagain:\n        if (b)\n"
         "            y();\n    z();\n}\n"},
        {"label and if on one line",
         "void f(void)\n{\nif (a)\nx();\nelse\nagain: if (b)\ny();\nz();\n}\n",
         "void f(void)\n{\n    if (a)\n        x();\n    else\nagain: if (b)\n            y();\n"
         "    z();\n}\n"},
    };
    expect_exact(cases);
}

// A continuation line aligns after an `=` whose value starts at most 40 columns right of the
// start of the statement's line, and after an opening parenthesis whose next column is at most
// 40 columns right of the start of its line; one column further it goes under the statement's
// start, or two levels in from the parenthesis's line.
TEST(Aligned, AlignmentReachesFortyColumnsAndNoFurther) {
    const exact_case cases[] = {
        {"value 40 columns right",
         "void f(void)\n{\nint milliseconds_before_the_first_try = value\n+ more;\n}\n",
         "void f(void)\n{\n    int milliseconds_before_the_first_try = value\n"
         "                                            + more;\n}\n"},
        {"value 41 columns right",
         "void f(void)\n{\nint milliseconds_before_the_second_try = value\n+ more;\n}\n",
         "void f(void)\n{\n    int milliseconds_before_the_second_try = value\n    + more;\n}\n"},
        {"parenthesis 40 columns right",
         "void f(void)\n{\nreport_the_failure_of_the_first_attempt(first,\nsecond);\n}\n",
         "void f(void)\n{\n    report_the_failure_of_the_first_attempt(first,\n"
         "                                            second);\n}\n"},
        {"parenthesis 41 columns right",
         "void f(void)\n{\nreport_the_failure_of_the_second_attempt(first,\nsecond);\n}\n",
         "void f(void)\n{\n    report_the_failure_of_the_second_attempt(first,\n"
         "            second);\n}\n"},
    };
    expect_exact(cases);
}

// `>=`, `<=`, `==` and `!=` compare: the lines after them go on after the statement's `=` or
// `return`, or after the parenthesis they are in, never after the comparison.
TEST(Aligned, ComparisonsAreNoAssignments) {
    const exact_case cases[] = {
        {">=", "void f(void)\n{\nok = a >= b\n&& c;\n}\n",
         "void f(void)\n{\n    ok = a >= b\n         && c;\n}\n"},
        {"<=", "void f(void)\n{\nok = a <= b\n&& c;\n}\n",
         "void f(void)\n{\n    ok = a <= b\n         && c;\n}\n"},
        {"==", "void f(void)\n{\nok = a == b\n&& c;\n}\n",
         "void f(void)\n{\n    ok = a == b\n         && c;\n}\n"},
        {"!=", "void f(void)\n{\nok = a != b\n&& c;\n}\n",
         "void f(void)\n{\n    ok = a != b\n         && c;\n}\n"},
        {"after return", "int f(void)\n{\nreturn a >= b\n|| c <= d;\n}\n",
         "int f(void)\n{\n    return a >= b\n           || c <= d;\n}\n"},
        {"in a condition", "void f(void)\n{\nif (a >= b &&\nc != d)\ne();\n}\n",
         "void f(void)\n{\n    if (a >= b &&\n            c != d)\n        e();\n}\n"},
        {"+= beside them assigns", "void f(void)\n{\nmask += shift\n+ 1;\n}\n",
         "void f(void)\n{\n    mask += shift\n            + 1;\n}\n"},
    };
    expect_exact(cases);
}

// `<<=` and `>>=` assign, as `+=` does: the lines of their value go on after them.
TEST(Aligned, ShiftAssignmentsAlignTheirValue) {
    const exact_case cases[] = {
        {"<<=", "void f(void)\n{\nmask <<= shift\n+ 1;\n}\n",
         "void f(void)\n{\n    mask <<= shift\n             + 1;\n}\n"},
        {">>=", "void f(void)\n{\nmask >>= shift\n+ 1;\n}\n",
         "void f(void)\n{\n    mask >>= shift\n             + 1;\n}\n"},
    };
    expect_exact(cases);
}

// A carriage return among the blanks that end a line is one of them and goes with them; the
// line keeps its own line end (LF stays LF, CRLF stays CRLF), and so a second run changes
// nothing.
TEST(Aligned, CarriageReturnAmongTrailingBlanksGoesWithThem) {
    const exact_case cases[] = {
        {"CR then a space", "int a;\r \nint b;\n", "int a;\nint b;\n"},
        {"CR then a tab", "int a;\r\t\nint b;\n", "int a;\nint b;\n"},
        {"CR between spaces", "int a; \r \nint b;\n", "int a;\nint b;\n"},
        {"CR then a space before a CRLF", "int a;\r \r\nint b;\r\n", "int a;\r\nint b;\r\n"},
        {"CR and a space alone on a line", "int a;\n\r \nint b;\n", "int a;\n\nint b;\n"},
        {"CR that ends the text", "int a;\r", "int a;\n"},
        {"in a function", "void f(void)\n{\nx();\r \ny();\n}\n",
         "void f(void)\n{\n    x();\n    y();\n}\n"},
    };
    expect_exact(cases);
}

// A tab reaches the next multiple of eight columns, a whole eight further where it stands at
// one: eight spaces then a tab are sixteen columns, in a line's indentation (whose offset from
// its statement or comment is kept as its statement or comment moves) and inside a line (where
// a value or a parenthesis a continuation line aligns with stands).
TEST(Aligned, EightSpacesThenATabMeasureSixteenColumns) {
    const exact_case cases[] = {
        {"continuation line kept 12 columns right of its moved statement",
         "void f(void)\n{\n    a();\n    b();\n    if (c)\n    x = first\n        \t+ second;\n}\n",
         "void f(void)\n{\n    a();\n    b();\n    if (c)\n        x = first\n"
         "                    + second;\n}\n"},
        {"comment line kept 12 columns right of its moved /*",
         "void f(void)\n{\n    a();\n    b();\n    if (c)\n    /* Text\n        \tgoes on.  */\n"
         "    x();\n}\n",
         "void f(void)\n{\n    a();\n    b();\n    if (c)\n        /* Text\n"
         "                    goes on.  */\n        x();\n}\n"},
        {"value after them", "long n =        \tfirst\n+ second;\n",
         "long n =        \tfirst\n                        + second;\n"},
        {"parenthesis after them in a directive",
         "#define TOTAL(a)        \tadd(a, \\\nb)\nint x;\n",
         "#define TOTAL(a)        \tadd(a, \\\n                                    b)\nint x;\n"},
    };
    expect_exact(cases);
}

// A heading of a documentation comment (SYNOPSIS, SEE ALSO), after which the comment's
// paragraphs go one level in, has two capitals at least: a line of one letter is text, and the
// lines after it stay under the `/*`.
TEST(Aligned, OneLetterCommentLineIsNoHeading) {
    const exact_case cases[] = {
        {"one capital", "/*\nA\nlist follows.\n*/\nint a;\n", "/*\nA\nlist follows.\n*/\nint a;\n"},
        {"one capital and a digit", "/*\nB2\nis the cell.\n*/\nint a;\n",
         "/*\nB2\nis the cell.\n*/\nint a;\n"},
        {"one capital, in a function",
         "void f(void)\n{\nx();\n/*\nX\nmarks the spot.\n*/\ny();\n}\n",
         "void f(void)\n{\n    x();\n    /*\n    X\n    marks the spot.\n    */\n    y();\n}\n"},
        {"two capitals are a heading", "/*\nAB\nlist follows.\n*/\nint a;\n",
         "/*\nAB\n    list follows.\n*/\nint a;\n"},
    };
    expect_exact(cases);
}

TEST(Aligned, RegionsLeftAsTheyAreStillCountTheirBraces) {
    for (indent_style style : {indent_style::plain, indent_style::aligned}) {
        for (const char* off : {"/* braxle off */", "// braxle off"}) {
            std::string input = std::string("void f(void)\n{\n") + off +
                                "\n   if (x) {\n  y();\n  /* braxle on */\n z();\n}\n}\n";
            std::string expected = std::string("void f(void)\n{\n") + off +
                                   "\n   if (x) {\n  y();\n  /* braxle on */\n        z();\n"
                                   "    }\n}\n";
            std::string result;
            indent_text(input, {style}, &result);
            EXPECT_EQ(result, expected) << off;
        }
        // Without its on, the region runs to the end of the text.
        std::string result;
        indent_text("int a;\n// braxle off\n  int  b; \n", {style}, &result);
        EXPECT_EQ(result, "int a;\n// braxle off\n  int  b; \n");
    }
}

TEST(Aligned, RegionMarkersAreWholeCommentLines) {
    EXPECT_TRUE(is_region_marker("  /*  braxle off */ \r\n", false));
    EXPECT_TRUE(is_region_marker("//braxle on\n", true));
    EXPECT_FALSE(is_region_marker("x(); /* braxle off */\n", false));
    EXPECT_FALSE(is_region_marker("/* braxle offline */\n", false));
    EXPECT_FALSE(is_region_marker("/* braxle on */\n", false));
}

// The properties every input keeps: only whitespace changes, and only at the start and end of
// lines; a second run changes nothing.
void expect_properties(std::string_view text, const std::string& where,
                       const house_style& layout = {indent_style::aligned}) {
    std::string once, twice;
    indent_text(text, layout, &once);
    indent_text(once, layout, &twice);
    EXPECT_EQ(without_whitespace(once), without_whitespace(text)) << where;
    EXPECT_EQ(twice, once) << where;
}

// A house style at random: 1 to 8 columns a level, or tabs of 1 to 16 columns; tabs filling
// the indentation or not, braces of bodies one level in or not, mixed indentation kept or not.
house_style random_house_style(std::mt19937& generator) {
    house_style layout{indent_style::aligned};
    layout.indent_tabs = std::uniform_int_distribution<int>(0, 2)(generator) == 0;
    layout.indent_width = std::uniform_int_distribution<std::int32_t>(1, 8)(generator);
    layout.tab_width = std::uniform_int_distribution<std::int32_t>(1, 16)(generator);
    layout.use_tabs = std::uniform_int_distribution<int>(0, 1)(generator) == 0;
    layout.indent_braces = std::uniform_int_distribution<int>(0, 1)(generator) == 0;
    layout.keep_mixed_indent = std::uniform_int_distribution<int>(0, 1)(generator) == 0;
    return layout;
}

// The pieces generated texts are made of: every byte and word the rules look at, in the
// combinations that fool a reader.
const char* const generated_pieces[] = {"{",
                                        "}",
                                        "(",
                                        ")",
                                        "[",
                                        "]",
                                        ";",
                                        ",",
                                        "=",
                                        "==",
                                        ":",
                                        "?",
                                        "\"",
                                        "'",
                                        "\\",
                                        "/*",
                                        "*/",
                                        "//",
                                        "#",
                                        "#if x",
                                        "#else",
                                        "#endif",
                                        "if",
                                        "else",
                                        "do",
                                        "while",
                                        "for",
                                        "switch",
                                        "case",
                                        "default",
                                        "enum",
                                        "extern",
                                        "\"C\"",
                                        "x",
                                        "label:",
                                        "\t",
                                        " ",
                                        "\n",
                                        "\r\n",
                                        "    ",
                                        "*",
                                        "// braxle off",
                                        "/* braxle on */",
                                        "1'000",
                                        "'\"'"};

// `count` pieces picked at random.
std::string generated_text(std::mt19937& generator, const std::vector<std::string_view>& pieces,
                           int count) {
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::string text;
    for (int taken = 0; taken < count; ++taken) {
        text += pieces[pick(generator)];
    }
    return text;
}

// The first `limit` headers directly under /usr/include, with their paths.
std::vector<std::pair<std::string, std::string>> system_headers(std::size_t limit) {
    std::vector<std::pair<std::string, std::string>> headers;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/include")) {
        if (entry.path().extension() != ".h" || headers.size() >= limit) {
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        headers.emplace_back(
            entry.path().string(),
            std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    }
    return headers;
}

TEST(Aligned, PropertiesHoldOnGeneratedText) {
    const std::vector<std::string_view> pieces(std::begin(generated_pieces),
                                               std::end(generated_pieces));
    std::mt19937 generator(2024);
    for (int round = 0; round < 400; ++round) {
        const std::string text = generated_text(generator, pieces, 60);
        expect_properties(text, "round " + std::to_string(round));
        expect_properties(damaged(text, true, static_cast<unsigned>(round)), "damaged");
        const house_style house = random_house_style(generator);
        const std::string style =
            (house.indent_tabs ? "tabs of " + std::to_string(house.tab_width)
                               : std::to_string(house.indent_width) + " columns") +
            (house.use_tabs ? ", tabs filling" : "") + (house.indent_braces ? ", GNU braces" : "") +
            (house.keep_mixed_indent ? ", mixed kept" : "");
        expect_properties(text, "round " + std::to_string(round) + ", " + style, house);
    }
}

// The text the aligned style makes of `text` with the tokens that move nothing passed over, in
// four columns a level and in tabs, must be the one it makes taking every token one at a time.
void expect_same_scans(std::string_view text, const std::string& where) {
    for (house_style layout : {house_style{indent_style::aligned},
                               house_style{indent_style::aligned, false, 4, true, 8}}) {
        std::string passed_over, taken_one_by_one;
        indent_text(text, layout, &passed_over);
        indent_text(text, layout, &taken_one_by_one, nullptr, nullptr, scan_mode::exact);
        EXPECT_EQ(passed_over, taken_one_by_one) << where << (layout.indent_tabs ? ", tabs" : "");
    }
}

// Inside a statement the scan passes over words, numbers and operators to the next byte that
// moves anything; what it passed must leave the state as taking them one by one does, where a
// brace, a comment or the next line reads the last token's kind, where `enum` hides among the
// words, and where a quote may be a digit separator.
TEST(Aligned, PassingOverTokensReadsAsTakingEachOne) {
    // Besides the usual pieces: operands, numbers that hold what may end a word or open a
    // literal, literals right after a word, words that look like `enum`, and comments.
    std::vector<std::string_view> pieces(std::begin(generated_pieces), std::end(generated_pieces));
    for (const char* piece : {"!=",      "\"s\"",
                              "'c'",     "/* c */",
                              "// c",    "/",
                              "y1",      "a.b",
                              "p->q",    "-",
                              "+",       ".",
                              "1",       "1.e5",
                              "0x1p+f",  "u8'a'",
                              "L'x'",    "x'y'",
                              "enumx",   "xenum",
                              "e num",   "unsigned numbers",
                              "return",  "struct",
                              "case 1:", "= {",
                              "\n",      "\n"}) {
        pieces.push_back(piece);
    }
    std::mt19937 generator(7);
    for (int round = 0; round < 600; ++round) {
        const std::string text = generated_text(generator, pieces, 80);
        expect_same_scans(text, "round " + std::to_string(round));
        expect_same_scans(damaged(text, true, static_cast<unsigned>(round)),
                          "damaged round " + std::to_string(round));
    }
    const auto headers = system_headers(200);
    for (const auto& [path, text] : headers) {
        expect_same_scans(text, path);
    }
    EXPECT_GT(headers.size(), 0u);
}

// The scan finds where it stops 16 bytes a compare, in code and in preprocessor lines; it must
// find what a look at each byte finds, for every byte value at every column, in windows of every
// length up to past a whole one, and read nothing past the bytes it is given (the sanitizers see
// that).
TEST(Aligned, StopsFoundAtOnceAsByteByByte) {
    auto expect_same = [](const std::string& bytes, std::size_t left) {
        // A copy of exactly `left` bytes, so that a read past them is one past the allocation.
        const std::vector<char> window(bytes.begin(), bytes.begin() + static_cast<long>(left));
        const event_window fast = find_events(window.data(), left);
        const event_window reference = find_events_bytewise(window.data(), left);
        EXPECT_EQ(fast.stops, reference.stops) << "\"" << bytes.substr(0, left) << "\"";
        EXPECT_EQ(fast.m_letters, reference.m_letters) << "\"" << bytes.substr(0, left) << "\"";
        EXPECT_EQ(find_lexical(window.data(), left), find_lexical_bytewise(window.data(), left))
            << "\"" << bytes.substr(0, left) << "\"";
    };
    for (std::size_t column = 0; column < 64; ++column) {
        for (int value = 0; value < 256; ++value) {
            std::string bytes(column + 1, 'x');
            bytes[column] = static_cast<char>(value);
            expect_same(bytes, bytes.size());
        }
    }
    const std::string_view likely = "/\"'()[]{};,:=m x\t:;)*+-<>!.09\\\x80\xff";
    std::mt19937 generator(11);
    std::uniform_int_distribution<std::size_t> pick(0, likely.size() - 1);
    for (std::size_t length = 1; length <= 100; ++length) {
        for (int round = 0; round < 20; ++round) {
            std::string bytes;
            for (std::size_t at = 0; at < length; ++at) {
                bytes += likely[pick(generator)];
            }
            expect_same(bytes, length);
        }
    }
    // The stop bits of the reference itself, for the bytes it must stop at and those it must not.
    const event_window reference = find_events_bytewise("a(b)=c;m{", 9);
    EXPECT_EQ(reference.stops, 0b101011010u);
    EXPECT_EQ(reference.m_letters, 0b10000000u);
    EXPECT_EQ(find_lexical_bytewise("a/'b\"", 5), 0b10110u);
}

// Inputs the fuzz target found, each in its smallest form.
TEST(Aligned, PropertiesHoldOnWhatFuzzingFound) {
    // A comment whose first body line stood in place in a text shown damaged just before: it is
    // kept on its own evidence only on trial, in the first run as in the second.
    expect_properties("\t\x9a\n/* s\n   j\n\t}", "comment on its own evidence");
}

TEST(Aligned, PropertiesHoldOnSystemHeaders) {
    const auto headers = system_headers(200);
    for (const auto& [path, text] : headers) {
        expect_properties(text, path);
        expect_properties(text, path + " with tabs", {indent_style::aligned, false, 4, true, 8});
        expect_properties(damaged(text, false, 0), path + " stripped");
    }
    EXPECT_GT(headers.size(), 0u);
}

}  // namespace
