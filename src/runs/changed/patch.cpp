#include "runs/changed/patch.h"

#include <charconv>
#include <cstdint>

#include "runs/output/quote_name.h"

namespace {

bool begins_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Reads "N" or "N,M" at the start of `text` (M is 1 when left out); moves `text` past it.
bool read_span(std::string_view* text, std::uint64_t* start, std::uint64_t* count) {
    const char* end = text->data() + text->size();
    auto [stop, error] = std::from_chars(text->data(), end, *start);
    if (error != std::errc()) {
        return false;
    }
    *count = 1;
    if (stop != end && *stop == ',') {
        auto [after, count_error] = std::from_chars(stop + 1, end, *count);
        if (count_error != std::errc()) {
            return false;
        }
        stop = after;
    }
    text->remove_prefix(static_cast<std::size_t>(stop - text->data()));
    return true;
}

/// A hunk header: `old_count` lines went, `new_count` lines from `new_start` came.
struct hunk {
    std::uint64_t old_count = 0;
    std::uint64_t new_start = 0;
    std::uint64_t new_count = 0;
};

bool read_hunk_header(std::string_view line, hunk* found) {
    std::uint64_t old_start = 0;
    if (!begins_with(line, "@@ -")) {
        return false;
    }
    line.remove_prefix(4);
    if (!read_span(&line, &old_start, &found->old_count) || !begins_with(line, " +")) {
        return false;
    }
    line.remove_prefix(2);
    return read_span(&line, &found->new_start, &found->new_count) && begins_with(line, " @@");
}

// The lines a hunk touched in the new text: the lines that came, or, where lines only went, the
// line that now stands where they were.
line_range touched_lines(const hunk& found) {
    if (found.new_count > 0) {
        return {found.new_start, found.new_start + found.new_count - 1};
    }
    return {found.new_start + 1, found.new_start + 1};
}

// Whether a header line names a mode that is no regular file: a symbolic link or a submodule.
bool names_special_mode(std::string_view line) {
    return (begins_with(line, "new file mode ") || begins_with(line, "new mode ") ||
            begins_with(line, "index ")) &&
           (line.size() >= 6 &&
            (line.substr(line.size() - 6) == "120000" || line.substr(line.size() - 6) == "160000"));
}

/// One file's part of a patch, as it is read.
struct patch_entry {
    changed_file file;
    bool usable = true;  ///< a regular file that is still there
    bool named = false;
};

void finish_entry(patch_entry* entry, std::vector<changed_file>* files) {
    if (entry->usable && entry->named && !entry->file.ranges.empty()) {
        files->push_back(std::move(entry->file));
    }
    *entry = patch_entry();
}

// Takes a line of an entry's header (before its first hunk).
void take_header_line(std::string_view line, patch_entry* entry) {
    if (begins_with(line, "deleted file mode") || begins_with(line, "Binary files ") ||
        names_special_mode(line)) {
        entry->usable = false;
    } else if (begins_with(line, "+++ ")) {
        std::string_view name = line.substr(4);
        std::string unquoted;
        if (name == "/dev/null" || !unquoted_name(name, &unquoted) ||
            !begins_with(unquoted, "b/")) {
            entry->usable = false;
        } else {
            entry->file.name = unquoted.substr(2);
            entry->named = true;
        }
    }
}

}  // namespace

std::vector<changed_file> parse_patch(std::string_view patch) {
    std::vector<changed_file> files;
    patch_entry entry;
    std::uint64_t body_lines = 0;  // lines of the current hunk still to come
    while (!patch.empty()) {
        std::size_t newline = patch.find('\n');
        std::string_view line = patch.substr(0, newline);
        patch.remove_prefix(newline == std::string_view::npos ? patch.size() : newline + 1);
        hunk found;
        if (body_lines > 0 && (begins_with(line, "+") || begins_with(line, "-"))) {
            --body_lines;  // a line of the hunk, whatever it holds
        } else if (begins_with(line, "\\")) {
            // "\ No newline at end of file"
        } else if (begins_with(line, "diff --git ")) {
            finish_entry(&entry, &files);
            body_lines = 0;
        } else if (read_hunk_header(line, &found)) {
            body_lines = found.old_count + found.new_count;
            entry.file.ranges.push_back(touched_lines(found));
        } else if (entry.file.ranges.empty()) {
            take_header_line(line, &entry);
        }
    }
    finish_entry(&entry, &files);
    return files;
}
