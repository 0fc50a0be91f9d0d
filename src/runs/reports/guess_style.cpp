#include "runs/reports/guess_style.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "runs/exit_status.h"
#include "runs/messages.h"
#include "runs/output/run_output.h"
#include "runs/settings/settings_lookup.h"
#include "runs/text/diff.h"
#include "runs/text/new_text.h"
#include "runs/walk/file_list.h"

namespace {

// How a candidate writes its indentation, besides its width.
struct candidate_form {
    bool use_tabs = false;           // a tab for every tab width of columns
    bool indent_braces = false;      // the GNU layout of braces
    bool keep_mixed_indent = false;  // lines at their width keep their tabs and spaces
};

// The candidate's label and settings text, from the settings table: the settings every proposal
// carries, with their values, then the flags it sets.
void describe(style_candidate* tried) {
    const file_settings settings{tried->house, true};
    const file_settings defaults;
    for (const setting_row& row : SETTING_ROWS) {
        const std::string value = row.show(settings);
        if (row.always_proposed) {
            tried->settings += std::string(row.key) + " = " + value + "\n";
            if (row.key != "style") {
                tried->label +=
                    (tried->label.empty() ? "" : ", ") + std::string(row.key) + " = " + value;
            }
        } else if (value != row.show(defaults)) {
            tried->settings += std::string(row.key) + " = " + value + "\n";
            tried->label += ", " + std::string(row.key);
        }
    }
}

style_candidate candidate(std::int32_t width, bool tabs, std::int32_t tab_width,
                          candidate_form form = {}) {
    style_candidate tried;
    tried.house.style = indent_style::aligned;
    tried.house.indent_width = width;
    tried.house.indent_tabs = tabs;
    tried.house.tab_width = tab_width;
    tried.house.use_tabs = form.use_tabs;
    tried.house.indent_braces = form.indent_braces;
    tried.house.keep_mixed_indent = form.keep_mixed_indent;
    describe(&tried);
    return tried;
}

// The same candidate, keeping the tabs and spaces of lines already at their width.
style_candidate keeping_mixed(std::int32_t width, bool tabs, std::int32_t tab_width,
                              candidate_form form = {}) {
    form.keep_mixed_indent = true;
    return candidate(width, tabs, tab_width, form);
}

// The columns of the leading whitespace of `line`, a tab to the next multiple of `tab_width`;
// the rest of the line after it in `rest`.
std::int64_t lead_width(std::string_view line, std::int64_t tab_width, std::string_view* rest) {
    std::int64_t width = 0;
    std::size_t at = 0;
    for (; at < line.size() && (line[at] == ' ' || line[at] == '\t'); ++at) {
        width = line[at] == ' ' ? width + 1 : (width / tab_width + 1) * tab_width;
    }
    *rest = line.substr(at);
    return width;
}

// Whether a changed line would stay as it is were lines at their width kept as written: its
// new indentation measures its old one and the rest of it is the same.
bool only_whitespace_form(const line_fate& fate, std::int64_t tab_width) {
    std::string_view old_rest;
    std::string_view new_rest;
    return lead_width(fate.old_line, tab_width, &old_rest) ==
               lead_width(fate.new_line, tab_width, &new_rest) &&
           old_rest == new_rest;
}

// Reads the whole file `name` into `text`; gives 0 or an errno value.
int read_whole_file(const file_ops& ops, const std::string& name, std::string* text) {
    int fd = ops.open(name.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) {
        return errno;
    }
    text->clear();
    char buffer[65536];
    off_t offset = 0;
    ssize_t got;
    while ((got = ops.pread(fd, buffer, sizeof buffer, offset)) > 0) {
        text->append(buffer, static_cast<std::size_t>(got));
        offset += got;
    }
    int error = got < 0 ? errno : 0;
    ops.close(fd);
    return error;
}

// What --guess-style prints: each candidate and its share of lines changed, as comments, then
// the settings of the best.
std::string report(const std::vector<style_candidate>& candidates, std::size_t files,
                   std::uint64_t lines, const style_candidate& best) {
    std::string text = "# braxle --guess-style: of " + std::to_string(lines) + " lines in " +
                       std::to_string(files) + (files == 1 ? " file" : " files") +
                       ", each style would change\n";
    for (const style_candidate& tried : candidates) {
        char share[32];
        std::snprintf(share, sizeof share, "%7.2f%%",
                      lines == 0 ? 0.0 : 100.0 * double(tried.changed_lines) / double(lines));
        const std::size_t pad = 72 - std::min<std::size_t>(tried.label.size(), 71);
        text += "#   " + tried.label + std::string(pad, ' ') + share + "\n";
    }
    text += "# the fewest changes, as a .braxle file (blank-line runs are kept):\n" + best.settings;
    return text;
}

}  // namespace

std::vector<style_candidate> style_candidates() {
    const candidate_form tabs_filled{true, false};
    const candidate_form gnu{true, true};  // two columns a level, braces half a level in
    return {candidate(4, false, 8),
            candidate(2, false, 8),
            candidate(3, false, 8),
            candidate(8, false, 8),
            candidate(8, true, 8),
            keeping_mixed(8, true, 8),
            candidate(4, true, 4),
            keeping_mixed(4, true, 4),
            candidate(4, false, 8, tabs_filled),
            keeping_mixed(4, false, 8, tabs_filled),
            candidate(2, false, 8, gnu),
            keeping_mixed(2, false, 8, gnu),
            candidate(2, false, 8, {false, true})};
}

void count_changes(std::string_view text, std::vector<style_candidate>* candidates) {
    std::string new_text;
    std::vector<line_fate> fates;
    for (style_candidate& tried : *candidates) {
        const std::int64_t tab_width = tried.house.tab_width;
        if (tried.house.keep_mixed_indent) {
            // The fates are those of the candidate before, the same but for this.
            tried.changed_lines += static_cast<std::uint64_t>(
                std::count_if(fates.begin(), fates.end(), [tab_width](const line_fate& fate) {
                    return line_changed(fate) && !only_whitespace_form(fate, tab_width);
                }));
            continue;
        }
        fates.clear();
        indent_text(text, tried.house, &new_text, &fates);
        tried.changed_lines += static_cast<std::uint64_t>(std::count_if(
            fates.begin(), fates.end(), [](const line_fate& fate) { return line_changed(fate); }));
    }
}

int run_guess_style(const file_ops& ops, const run_options& options) {
    auto say = [&ops](int fd, const std::string& text) {
        write_all(ops, fd, text.data(), text.size());
    };
    // What the settings files exclude (third-party code) says nothing of the team's style.
    settings_cache settings;
    settings_start(&settings, ops, options);
    file_list list = list_files(ops, options.operands, &settings);
    bool any_failure = false;
    for (const unlisted_directory& directory : list.errors) {
        say(2, formatter_message(directory.fault, directory.name));
        any_failure = true;
    }
    std::vector<style_candidate> candidates = style_candidates();
    std::uint64_t lines = 0;
    std::size_t files = 0;
    std::string text;
    for (const listed_file& file : list.files) {
        if (int error = read_whole_file(ops, file.name, &text)) {
            say(2, formatter_message(failed(step::open_source, error), file.name));
            any_failure = true;
            continue;
        }
        if (text.find('\0') != std::string::npos) {
            continue;  // refused by every run: it says nothing of the style
        }
        ++files;
        lines += static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n')) +
                 (!text.empty() && text.back() != '\n' ? 1 : 0);
        count_changes(text, &candidates);
    }
    const style_candidate& best =
        *std::min_element(candidates.begin(), candidates.end(),
                          [](const style_candidate& a, const style_candidate& b) {
                              return a.changed_lines < b.changed_lines;
                          });
    // A bad settings file decides nothing: the files it governs were left out, and it is said,
    // as every other form says it.
    say(2, take_passed_over_messages(&settings));
    for (const loaded_settings* bad : settings.bad) {
        say(2, settings_message(bad->name, bad->problem));
    }
    const std::string said = report(candidates, files, lines, best);
    if (int error = write_stdout(ops, options.stdout_closed, said.data(), said.size())) {
        say(2, formatter_message(failed(run_step::write_stdout, error)));
        return STATUS_TROUBLE;
    }
    if (!settings.bad.empty()) {
        return STATUS_TROUBLE;
    }
    return any_failure ? STATUS_FAILED : STATUS_OK;
}
