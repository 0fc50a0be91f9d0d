// --guess-style: which house style would change the fewest lines of the given files, printed as
// the settings a team can commit.
#ifndef BRAXLE_RUNS_REPORTS_GUESS_STYLE_H_
#define BRAXLE_RUNS_REPORTS_GUESS_STYLE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "indenter/line_rules.h"
#include "replace/file_ops.h"
#include "runs/run_options.h"

/// A house style tried, and how many lines it would change.
struct style_candidate {
    std::string label;     ///< its settings on one line, for the report
    std::string settings;  ///< as lines of a settings file
    house_style house;
    std::uint64_t changed_lines = 0;
};

/// The candidates tried: the aligned style at widths 2, 3, 4 and 8, with tabs of 8 and 4
/// columns, at width 4 filled with tabs, and in the GNU layout; each that writes tabs also
/// keeping the mix of tabs and spaces of lines already at their width, right after itself.
std::vector<style_candidate> style_candidates();

/// Counts the lines of `text` each candidate would change. A candidate that keeps mixed
/// indentation is counted from the lines of the one before it, which is the same without.
void count_changes(std::string_view text, std::vector<style_candidate>* candidates);

/// Reads every file the operands of `options` stand for (directories walked as a formatter run
/// walks them, excluded files left out), prints each candidate's share of changed lines and the
/// settings of the best on standard output; gives the exit status.
int run_guess_style(const file_ops& ops, const run_options& options);

#endif  // BRAXLE_RUNS_REPORTS_GUESS_STYLE_H_
