#include "runs/diff.h"

#include <algorithm>
#include <cstddef>

#include "runs/quote_name.h"

namespace {

constexpr std::size_t CONTEXT_LINES = 3;

bool changed(const line_fate& fate) {
    return fate.dropped || fate.old_line != fate.new_line;
}

// Appends `line` after `mark`, with the marker diff tools expect after a last line that has
// no newline.
void put_line(std::string* out, char mark, std::string_view line) {
    *out += mark;
    out->append(line);
    if (line.empty() || line.back() != '\n') {
        *out += "\n\\ No newline at end of file\n";
    }
}

// The hunk header's range: "start,count", where an empty range starts at the line before it.
std::string range(std::size_t first, std::size_t count) {
    std::size_t start = count == 0 ? first : first + 1;
    return std::to_string(start) + "," + std::to_string(count);
}

// Appends the hunk of old lines [begin, end): context lines as they are, and each run of
// changed lines as its old lines, then its new ones.
void put_hunk(std::string* out, const std::vector<line_fate>& lines, std::size_t begin,
              std::size_t end, std::size_t old_first, std::size_t new_first) {
    std::string body;
    std::size_t old_count = 0, new_count = 0;
    for (std::size_t index = begin; index < end;) {
        if (!changed(lines[index])) {
            put_line(&body, ' ', lines[index].old_line);
            ++old_count;
            ++new_count;
            ++index;
            continue;
        }
        std::size_t run_end = index;
        while (run_end < end && changed(lines[run_end])) {
            ++run_end;
        }
        for (std::size_t at = index; at < run_end; ++at) {
            put_line(&body, '-', lines[at].old_line);
            ++old_count;
        }
        for (std::size_t at = index; at < run_end; ++at) {
            if (!lines[at].dropped) {
                put_line(&body, '+', lines[at].new_line);
                ++new_count;
            }
        }
        index = run_end;
    }
    *out += "@@ -" + range(old_first, old_count) + " +" + range(new_first, new_count) + " @@\n";
    *out += body;
}

}  // namespace

std::string unified_diff(const std::string& name, const std::vector<line_fate>& lines) {
    std::string out;
    std::size_t count = lines.size();
    // The new line number of each old line's position: lines before it that were not dropped.
    std::vector<std::size_t> new_before(count + 1, 0);
    for (std::size_t index = 0; index < count; ++index) {
        new_before[index + 1] = new_before[index] + (lines[index].dropped ? 0 : 1);
    }
    std::size_t index = 0;
    while (index < count) {
        if (!changed(lines[index])) {
            ++index;
            continue;
        }
        // A hunk runs from 3 lines before its first change to 3 lines after its last one; two
        // changes with at most 6 unchanged lines between them share a hunk.
        std::size_t begin = index > CONTEXT_LINES ? index - CONTEXT_LINES : 0;
        std::size_t last_change = index;
        std::size_t scan = index + 1;
        while (scan < count && scan <= last_change + 2 * CONTEXT_LINES + 1) {
            if (changed(lines[scan])) {
                last_change = scan;
            }
            ++scan;
        }
        std::size_t end = std::min(count, last_change + 1 + CONTEXT_LINES);
        if (out.empty()) {
            out = diff_header(name);
        }
        put_hunk(&out, lines, begin, end, begin, new_before[begin]);
        index = end;
    }
    return out;
}
