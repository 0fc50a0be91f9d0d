// The rules a formatter run applies to each line: the style it was asked for, and the regions
// between a `braxle off` and a `braxle on` comment line, which are written as they are.
#ifndef BRAXLE_INDENTER_LINE_RULES_H_
#define BRAXLE_INDENTER_LINE_RULES_H_

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "indenter/aligned/aligned.h"
#include "indenter/plain/indenter.h"
#include "indenter/text_sink.h"

/// The layout a formatter run writes: the default rules, or the aligned style.
enum class indent_style { plain, aligned };

/// How a formatter run lays a text out.
struct layout_options {
    indent_style style = indent_style::plain;
    bool bare_blank_lines = false;  ///< kept blank lines of the default style carry no indentation
    std::int32_t indent_width = INDENT_WIDTH;  ///< columns per level, 1 to 8
    bool indent_tabs = false;                  ///< one tab per level instead
    std::int32_t tab_width = 8;                ///< the columns of a tab, for measuring
    /// Aligned style: the braces of control statements' bodies on lines of their own one level
    /// in, what they hold one level further (the GNU layout).
    bool indent_braces = false;
    /// With spaces a level: indentation written with a tab for every tab width, then spaces.
    bool use_tabs = false;
    /// Aligned style: a line whose indentation already measures the columns due keeps its mix
    /// of tabs and spaces.
    bool keep_mixed_indent = false;
    /// Aligned style: every token of a code line taken one at a time, none passed over: the
    /// reference that the tests and the fuzz target hold the usual scan to.
    bool exact_scan = false;
};

/// Lines `first` to `last` of a text, counted from 1, both included.
struct line_range {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
};

/// Sorts `ranges` and merges those that overlap or touch.
void merge_ranges(std::vector<line_range>* ranges);

struct line_rules {
    indent_style style = indent_style::plain;
    indenter_state plain;
    std::unique_ptr<aligned_state> aligned;  ///< with the aligned style only
    bool left_as_is = false;                 ///< inside a region left as it is
    /// With `only_ranges`, the lines that may change, merged and in order; every other line is
    /// written as it is. Lines are counted from the start of the text whatever the ranges, so
    /// a line inside one comes out as it would in the whole text.
    bool only_ranges = false;
    std::vector<line_range> ranges;
    std::size_t next_range = 0;     ///< the first range that does not end before this line
    std::uint64_t line_number = 0;  ///< of the line last taken
    /// Where the lines of such a region go through the rules, so that their braces still count
    /// for the code after it; made at the first region.
    std::unique_ptr<text_sink> ignored;
};

/// Starts the rules for a new text; with `ranges`, only the lines in them may change.
void rules_open(line_rules* rules, const layout_options& layout,
                const std::vector<line_range>* ranges = nullptr);

/// Whether rules_apply needs the writable copy of each line (the default rules do; the aligned
/// style reads the line as it is, so its callers can spare the copy).
inline bool rules_need_copy(const line_rules& rules) {
    return rules.style == indent_style::plain;
}

/// Re-indents one line into `out`. `raw` is the line as it is in the text, with its line end;
/// `copy` is a writable copy of it ended by a zero byte (with room for one more), which the
/// default rules clean in place (null when `rules_need_copy` says it is not needed).
void rules_apply(line_rules* rules, std::string_view raw, char* copy, text_sink* out);

/// Whether `line` (with its line end) is a `braxle off` (`on` false) or `braxle on` marker: the
/// words in a block or line comment alone on the line, whitespace around them.
bool is_region_marker(std::string_view line, bool on);

#endif  // BRAXLE_INDENTER_LINE_RULES_H_
