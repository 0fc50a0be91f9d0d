#include "runs/text/diff.h"

#include <algorithm>
#include <cstddef>

#include "runs/output/quote_name.h"

namespace {

// What follows a last line that has no newline, as diff tools expect it.
constexpr std::string_view NO_NEWLINE = "\n\\ No newline at end of file\n";

// Appends `line` after `mark`, with the marker after a last line that has no newline.
void put_line(std::string* out, char mark, std::string_view line) {
    *out += mark;
    out->append(line);
    if (line.empty() || line.back() != '\n') {
        out->append(NO_NEWLINE);
    }
}

void put_line(spool* out, char mark, std::string_view line) {
    if (out->held.size() + 1 + line.size() < SPOOL_HELD_BYTES) {
        out->held += mark;  // the usual case, one call fewer
    } else {
        spool_put(out, std::string_view(&mark, 1));
    }
    spool_put(out, line);
    if (line.empty() || line.back() != '\n') {
        spool_put(out, NO_NEWLINE);
    }
}

// The hunk header's range: "start,count", where an empty range starts at the line before it.
std::string range(std::size_t first, std::size_t count) {
    std::size_t start = count == 0 ? first : first + 1;
    return std::to_string(start) + "," + std::to_string(count);
}

// The line that opens a hunk of the old lines from `old_first` (0-based) on, shown as the new
// lines from `new_first` on.
std::string hunk_header(std::size_t old_first, std::size_t old_count, std::size_t new_first,
                        std::size_t new_count) {
    return "@@ -" + range(old_first, old_count) + " +" + range(new_first, new_count) + " @@\n";
}

// Appends the hunk of old lines [begin, end): context lines as they are, and each run of
// changed lines as its old lines, then its new ones.
void put_hunk(std::string* out, const std::vector<line_fate>& lines, std::size_t begin,
              std::size_t end, std::size_t old_first, std::size_t new_first) {
    std::string body;
    std::size_t old_count = 0, new_count = 0;
    for (std::size_t index = begin; index < end;) {
        if (!line_changed(lines[index])) {
            put_line(&body, ' ', lines[index].old_line);
            ++old_count;
            ++new_count;
            ++index;
            continue;
        }
        std::size_t run_end = index;
        while (run_end < end && line_changed(lines[run_end])) {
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
    *out += hunk_header(old_first, old_count, new_first, new_count);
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
        if (!line_changed(lines[index])) {
            ++index;
            continue;
        }
        // A hunk runs from 3 lines before its first change to 3 lines after its last one; two
        // changes with at most 6 unchanged lines between them share a hunk.
        std::size_t begin = index > CONTEXT_LINES ? index - CONTEXT_LINES : 0;
        std::size_t last_change = index;
        std::size_t scan = index + 1;
        while (scan < count && scan <= last_change + 2 * CONTEXT_LINES + 1) {
            if (line_changed(lines[scan])) {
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

namespace {

// The unchanged line `index` places after the oldest one held.
std::string& held_unchanged(diff_stream* diff, std::size_t index) {
    return diff->unchanged[(diff->unchanged_first + index) % diff->unchanged.size()];
}

void drop_oldest_unchanged(diff_stream* diff) {
    diff->unchanged_first = (diff->unchanged_first + 1) % diff->unchanged.size();
    --diff->unchanged_count;
}

// Holds an unchanged line: within a hunk until the hunk is closed, outside one as long as it is
// among the last CONTEXT_LINES, which a hunk that begins next shows before its first change.
void hold_unchanged(diff_stream* diff, std::string_view line) {
    const std::size_t most = diff->in_hunk ? diff->unchanged.size() : CONTEXT_LINES;
    if (diff->unchanged_count == most) {
        drop_oldest_unchanged(diff);
    }
    held_unchanged(diff, diff->unchanged_count).assign(line);
    ++diff->unchanged_count;
}

// Puts the `count` oldest unchanged lines held into the hunk as context.
void put_context(diff_stream* diff, std::size_t count) {
    for (std::size_t index = 0; index < count; ++index) {
        put_line(&diff->body, ' ', held_unchanged(diff, 0));
        drop_oldest_unchanged(diff);
        ++diff->hunk_old_count;
        ++diff->hunk_new_count;
    }
}

// Ends the hunk CONTEXT_LINES after its last change (or at the end of the text) and puts it,
// after its header, into the output; keeps the unchanged lines a next hunk may show.
void close_hunk(diff_stream* diff) {
    spool_move(&diff->body, &diff->added);
    put_context(diff, std::min(CONTEXT_LINES, diff->unchanged_count));
    if (!diff->changed) {
        spool_put(diff->out, diff_header(diff->name));
        diff->changed = true;
    }
    spool_put(diff->out, hunk_header(diff->hunk_old_first, diff->hunk_old_count,
                                     diff->hunk_new_first, diff->hunk_new_count));
    spool_move(diff->out, &diff->body);
    diff->in_hunk = false;
    while (diff->unchanged_count > CONTEXT_LINES) {
        drop_oldest_unchanged(diff);
    }
}

// A changed line: its old text joins the hunk (begun here, with the unchanged lines held as its
// context, if there is none), and its new text waits for the end of the run of changed lines.
void take_changed(diff_stream* diff, const line_fate& fate) {
    if (!diff->in_hunk) {
        diff->in_hunk = true;
        diff->hunk_old_first = diff->old_lines - diff->unchanged_count;
        diff->hunk_new_first = diff->new_lines - diff->unchanged_count;
        diff->hunk_old_count = 0;
        diff->hunk_new_count = 0;
    } else if (diff->unchanged_count > 0) {
        spool_move(&diff->body, &diff->added);  // the run of changed lines before them is over
    }
    put_context(diff, diff->unchanged_count);
    put_line(&diff->body, '-', fate.old_line);
    ++diff->hunk_old_count;
    if (!fate.dropped) {
        put_line(&diff->added, '+', fate.new_line);
        ++diff->hunk_new_count;
    }
}

}  // namespace

void diff_open(diff_stream* diff, const std::string& name, spool* out) {
    diff->name = name;
    diff->out = out;
    diff->changed = false;
    diff->old_lines = 0;
    diff->new_lines = 0;
    diff->unchanged_first = 0;
    diff->unchanged_count = 0;
    diff->in_hunk = false;
    spool_clear(&diff->body);
    spool_clear(&diff->added);
    diff->body.file = out->file;
    diff->added.file = out->file;
}

void diff_take(diff_stream* diff, const line_fate& fate) {
    if (line_changed(fate)) {
        take_changed(diff, fate);
    } else {
        hold_unchanged(diff, fate.old_line);
        if (diff->in_hunk && diff->unchanged_count == diff->unchanged.size()) {
            close_hunk(diff);
        }
    }
    ++diff->old_lines;
    if (!fate.dropped) {
        ++diff->new_lines;
    }
}

void diff_finish(diff_stream* diff) {
    if (diff->in_hunk) {
        close_hunk(diff);
    }
}
