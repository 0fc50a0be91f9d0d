// The rules a formatter run applies to each line: the style it was asked for, and the regions
// between a `braxle off` and a `braxle on` comment line, which are written as they are.
#ifndef BRAXLE_INDENTER_LINE_RULES_H_
#define BRAXLE_INDENTER_LINE_RULES_H_

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "indenter/aligned/aligned.h"
#include "indenter/house_style.h"
#include "indenter/plain/indenter.h"
#include "indenter/text_sink.h"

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

/// Starts the rules for a new text in the house style `house`; with `ranges`, only the lines in
/// them may change.
void rules_open(line_rules* rules, const house_style& house,
                const std::vector<line_range>* ranges = nullptr, scan_mode scan = scan_mode::usual);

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
