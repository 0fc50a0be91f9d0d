// A whole text re-indented in memory, for the forms of the run that compare, show or filter the
// new text rather than stream it into a file.
#ifndef BRAXLE_RUNS_NEW_TEXT_H_
#define BRAXLE_RUNS_NEW_TEXT_H_

#include <string>
#include <string_view>
#include <vector>

#include "indenter/text_sink.h"
#include "runs/diff.h"

/// Re-indents `text` line by line into `out`, as the classic run would write it (with
/// `bare_blank_lines`, kept blank lines carry no indentation); stops early once `out` has
/// failed. When `ends` is given, it gets where each line's output ends, counted from the first
/// byte given to `out`.
void indent_lines(std::string_view text, bool bare_blank_lines, text_sink* out,
                  std::vector<std::size_t>* ends = nullptr);

/// Puts in `new_text` the new text of `text`, as the classic run would write it (with
/// `bare_blank_lines`, kept blank lines carry no indentation). When `fates` is given, it gets
/// what became of each line, pointing into `text` and `new_text`.
void indent_text(std::string_view text, bool bare_blank_lines, std::string* new_text,
                 std::vector<line_fate>* fates = nullptr);

/// The 1-based number of the first line of `text` that holds a zero byte, or 0 when none does.
unsigned long line_with_nul(std::string_view text);

#endif  // BRAXLE_RUNS_NEW_TEXT_H_
