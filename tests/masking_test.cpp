/*
 * Checks the masking passes, which blank or cut the parts of a line whose braces must not count,
 * against expected text and flags. A table drives single passes, or all four through one wrapper,
 * each row starting with chosen literal and comment flags and naming those expected afterwards.
 * Two further tests carry one state over several lines and check the blanking helper at its
 * bounds. Passes edit a zero-terminated buffer in place, so each check needs a writable copy of
 * its text.
 */
#include "indenter/plain/masking.h"

#include <gtest/gtest.h>

#include <string>

#include "indenter/plain/indenter.h"

namespace {

using mask_pass = void (*)(indenter_state*, char*);

// Runs the four passes in the order the indenter uses.
void mask_all(indenter_state* state, char* line) {
    mask_brace_literals(state, line);
    mask_string_literals(state, line);
    mask_block_comments(state, line);
    cut_line_comment(state, line);
}

// Rows are filled by position, so the field order here must match the table.
struct mask_case {
    const char* name;
    mask_pass pass;
    int string_before;
    int comment_before;
    std::string line;
    std::string analysed;
    int string_after;
    int comment_after;
    // The flags after the pass, filled in by apply.
    mutable indenter_state state{};
};

// Sets both flags from the row, then runs its pass on a copy. The result ends at the first zero
// byte, so text beyond a cut is not compared. `copy` adds no terminator; the zero-filled buffer
// supplies it, which limits a row's line to 1023 characters.
std::string apply(const mask_case& c) {
    c.state.in_string = c.string_before != 0;
    c.state.in_comment = c.comment_before != 0;
    char buffer[1024] = {};
    c.line.copy(buffer, c.line.size());
    c.pass(&c.state, buffer);
    return buffer;
}

TEST(Masking, EachPassAndTheirOrder) {
    // Blanked text keeps its columns, while a cut drops the rest of the line with its newline. So
    // `s = "}";` keeps its length, but a literal continued by a backslash leaves just `s = `.
    const mask_case cases[] = {
        // Brace character literals, wherever they stand; other character literals stay.
        {"brace literals", mask_brace_literals, 0, 0, "c = '{'; d = '}';\n", "c = ' '; d = ' ';\n",
         0, 0},
        {"overlapping brace literals", mask_brace_literals, 0, 0, "'{'{'\n", "' ' '\n", 0, 0},
        {"brace literal inside a string", mask_brace_literals, 0, 0, "\"'}'\"\n", "\"' '\"\n", 0,
         0},
        {"escaped brace literal untouched", mask_brace_literals, 0, 0, "x = '\\{';\n",
         "x = '\\{';\n", 0, 0},

        // String literals.
        {"literal closed on its line", mask_string_literals, 0, 0, "s = \"}\";\n", "s =    ;\n", 0,
         0},
        {"quote at column 0 opens", mask_string_literals, 0, 0, "\"{\" {\n", "    {\n", 0, 0},
        {"escaped quote does not close", mask_string_literals, 0, 0, "a = \"x\\\"{\"; {\n",
         "a =       ; {\n", 0, 0},
        {"quote after escaped backslash counts as escaped", mask_string_literals, 0, 0,
         "\"a\\\\\"{\n", "\"a\\\\\"{\n", 1, 0},
        {"two literals on a line", mask_string_literals, 0, 0, "\"a\" { \"b\"\n", "    {    \n", 0,
         0},
        {"continued literal cut at its quote", mask_string_literals, 0, 0, "s = \"ab{\\\n",
         "s = ", 1, 0},
        {"continued literal closes on next line", mask_string_literals, 1, 0, "de}\"; {\n",
         "    ; {\n", 0, 0},
        {"line wholly inside a continued literal", mask_string_literals, 1, 0, "more}\\\n", "", 1,
         0},
        {"literal left open without backslash stays", mask_string_literals, 0, 0,
         "x = \"a\" + \"{\n", "x =     + \"{\n", 1, 0},

        // Block comments.
        {"comment closed on its line", mask_block_comments, 0, 0, "a /* { */ b\n", "a         b\n",
         0, 0},
        {"comment left open cuts the line", mask_block_comments, 0, 0, "a /* {\n", "a ", 0, 1},
        {"line inside a comment becomes empty", mask_block_comments, 0, 1, "  { }\n", "", 0, 1},
        {"comment closes on a later line", mask_block_comments, 0, 1, "x } */ y {\n",
         "       y {\n", 0, 0},
        {"slash star slash is a whole comment", mask_block_comments, 0, 0, "/*/ {\n", "    {\n", 0,
         0},
        {"no close at column 0", mask_block_comments, 0, 1, "/ x */\n", "      \n", 0, 0},
        {"close then reopen", mask_block_comments, 0, 1, "*/ a /* b\n", "   a ", 0, 1},
        {"two comments, second left open", mask_block_comments, 0, 0, "a /* b */ c /* d\n",
         "a         c ", 0, 1},

        // Line comments.
        {"line comment cut with newline", cut_line_comment, 0, 0, "x = 1; // {\n", "x = 1; ", 0, 0},
        {"single slashes stay", cut_line_comment, 0, 0, "a / b / c\n", "a / b / c\n", 0, 0},

        // The passes together, in their order.
        {"comment marks inside a string", mask_all, 0, 0, "p(\"// /* {\"); {\n",
         "p(         ); {\n", 0, 0},
        {"comment opener after double slash", mask_all, 0, 0, "x; // see /* {\n", "x; ", 0, 1},
        {"quote inside a comment opens a string", mask_all, 0, 0, "/* it's \"q */ {\n",
         "              {\n", 1, 0},
        {"quote inside a character literal opens a string", mask_all, 0, 0, "c = '\"'; {\n",
         "c = '\"'; {\n", 1, 0},
        {"open literal keeps double slash live", mask_all, 0, 0, "s = \"a // {\n", "s = \"a ", 1,
         0},
        {"comment closer with no comment open closes nothing", mask_block_comments, 0, 0,
         "} */ {\n", "} */ {\n", 0, 0},
        {"continued literal hides a comment opener", mask_all, 0, 0, "s = \"/* {\\\n", "s = ", 1,
         0},
    };
    for (const mask_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before the flag checks, since this call fills the row's state.
        EXPECT_EQ(apply(c), c.analysed);
        EXPECT_EQ(c.state.in_string, c.string_after != 0);
        EXPECT_EQ(c.state.in_comment, c.comment_after != 0);
    }
}

TEST(Masking, BlockCommentOverFourLines) {
    const char* lines[] = {"int a; /* {\n", " { middle\n", " } more\n", " end */ }\n"};
    const char* analysed[] = {"int a; ", "", "", "        }\n"};
    // Declared outside the loop so that the open comment carries from one line to the next.
    indenter_state state;
    for (int i = 0; i < 4; ++i) {
        char buffer[64] = {};
        // Copies at most 63 characters, keeping the final zero.
        std::string(lines[i]).copy(buffer, sizeof buffer - 1);
        mask_all(&state, buffer);
        EXPECT_EQ(std::string(buffer), analysed[i]) << "line " << i;
    }
    EXPECT_FALSE(state.in_comment);
}

TEST(Masking, BlankSpanIncludesBothEndsAndIgnoresReversedSpan) {
    char line[] = "abcdef\n";
    // Both ends count: columns 1 to 3 (`b`, `c` and `d`) become spaces.
    blank_span(line, 1, 3);
    EXPECT_STREQ(line, "a   ef\n");
    // With the start after the end, nothing is blanked, not even the columns named.
    blank_span(line, 5, 4);
    EXPECT_STREQ(line, "a   ef\n");
}

}  // namespace
