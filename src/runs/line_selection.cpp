/*
 * Builds the run's line selection from its options and answers, for one file name, which ranges
 * apply; lines_of keeps every line (nullptr) distinct from no line at all (an empty vector).
 */
#include "runs/line_selection.h"

line_selection lines_asked(const run_options& options) {
    line_selection selection;
    if (options.only_lines) {
        selection.what = line_selection::kind::same_lines;
        selection.ranges = options.lines;
    }
    return selection;
}

const std::vector<line_range>* lines_of(const line_selection& selection,
                                        const std::string& operand) {
    // Static, so the pointer handed out stays valid after the call.
    static const std::vector<line_range> no_lines;
    switch (selection.what) {
        case line_selection::kind::every_line:
            return nullptr;
        case line_selection::kind::same_lines:
            return &selection.ranges;
        case line_selection::kind::per_file:
            break;
    }
    auto found = selection.files.find(operand);
    return found == selection.files.end() ? &no_lines : &found->second;
}
