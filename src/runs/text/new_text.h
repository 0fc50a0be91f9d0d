// A whole text re-indented in memory at once: the plain form of what the runs do line by line
// as they read (line_stream.h), which the tests hold the streamed forms to.
#ifndef BRAXLE_RUNS_TEXT_NEW_TEXT_H_
#define BRAXLE_RUNS_TEXT_NEW_TEXT_H_

#include <string>
#include <string_view>
#include <vector>

#include "indenter/line_rules.h"
#include "indenter/text_sink.h"
#include "runs/text/diff.h"

/// Re-indents `text` line by line into `out`, as the formatter run writes it in the house style
/// `house`; stops early once `out` has failed. When `ends` is given, it gets where each line's
/// output ends, counted from the first byte given to `out`.
void indent_lines(std::string_view text, const house_style& house, text_sink* out,
                  std::vector<std::size_t>* ends = nullptr,
                  const std::vector<line_range>* ranges = nullptr,
                  scan_mode scan = scan_mode::usual);

/// Puts in `new_text` the new text of `text`, as the formatter run writes it in the house style
/// `house` (only the lines in `ranges` changed, when given). When `fates` is given, it gets what
/// became of each line, pointing into `text` and `new_text`.
void indent_text(std::string_view text, const house_style& house, std::string* new_text,
                 std::vector<line_fate>* fates = nullptr,
                 const std::vector<line_range>* ranges = nullptr,
                 scan_mode scan = scan_mode::usual);

#endif  // BRAXLE_RUNS_TEXT_NEW_TEXT_H_
