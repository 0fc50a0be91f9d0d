// The lines of a preprocessor directive continued with backslashes (a macro's body, mostly),
// laid out anew where the text's indentation is damaged. Directives keep the layout C sources
// give them by hand, not the style's: the body two columns in (a body that is a braced list
// under the `#`), each brace's lines two more, a
// control statement's body two more than the statement, and lines inside parentheses after
// the innermost open one.
#ifndef BRAXLE_INDENTER_ALIGNED_ALIGNED_MACRO_H_
#define BRAXLE_INDENTER_ALIGNED_ALIGNED_MACRO_H_

#include <cstddef>
#include <cstdint>

/// Braces and parentheses of a directive remembered one by one; deeper ones are only counted.
constexpr int ALIGNED_MACRO_DEPTH = 8;

/// What runs from one line of a directive to the next.
struct aligned_macro {
    std::int64_t brace_line[ALIGNED_MACRO_DEPTH] = {};   ///< the column of each open brace's line
    std::int64_t brace_after[ALIGNED_MACRO_DEPTH] = {};  ///< where lines go after its `}`
    std::int32_t brace_count = 0;
    std::int64_t brace_overflow = 0;
    std::int64_t paren_column[ALIGNED_MACRO_DEPTH] = {};  ///< the column a line inside it takes
    std::int32_t paren_count = 0;
    std::int64_t paren_overflow = 0;
    std::int64_t tab_width = 8;  ///< the columns of a tab
    std::int64_t level = 2;      ///< where a line outside parentheses goes
    std::int64_t body = -1;      ///< where the body of a control statement goes; -1: none waits
    std::int64_t control = -1;   ///< the column of that statement, for its `{`'s `}`
    std::int64_t origin = 0;     ///< the column of the directive's `#`
    bool begun = false;          ///< a continuation line was taken
    bool in_comment = false;     ///< a block comment is open
};

/// Starts a directive: its first line, `text[0..length)` from its `#`, written at `column`.
void macro_begin(aligned_macro* macro, const char* text, std::size_t length, std::int64_t column);

/// The column of a continuation line of the directive whose text (from its first byte that is
/// not whitespace) is `text[0..length)`.
std::int64_t macro_indent(const aligned_macro* macro, const char* text, std::size_t length);

/// Takes in a continuation line written at `column`: its braces, parentheses and statements.
void macro_take(aligned_macro* macro, const char* text, std::size_t length, std::int64_t column);

#endif  // BRAXLE_INDENTER_ALIGNED_ALIGNED_MACRO_H_
