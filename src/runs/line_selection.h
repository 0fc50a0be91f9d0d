// Which lines of each file a run may change, resolved before the run starts: every line, the
// ranges of --lines, or each file's lines that git says a change touched. The run takes the
// value as it is and never writes back into what the user asked.
#ifndef BRAXLE_RUNS_LINE_SELECTION_H_
#define BRAXLE_RUNS_LINE_SELECTION_H_

#include <map>
#include <string>
#include <vector>

#include "indenter/line_rules.h"
#include "runs/run_options.h"

struct line_selection {
    enum class kind {
        every_line,  ///< the whole of every file
        same_lines,  ///< `ranges` in every file (--lines, with one file or the filter)
        per_file,    ///< each file's own ranges in `files`, by its name as an operand; none for
                     ///< a file not there
    } what = kind::every_line;
    std::vector<line_range> ranges;
    std::map<std::string, std::vector<line_range>> files;
};

/// The lines the command line `options` asks for: those of --lines, or every line.
line_selection lines_asked(const run_options& options);

/// The lines of the file named `operand` that may change: every line (nullptr) or those in the
/// ranges given (none at all for a file the selection does not name).
const std::vector<line_range>* lines_of(const line_selection& selection,
                                        const std::string& operand);

#endif  // BRAXLE_RUNS_LINE_SELECTION_H_
