/*
 * Prints, for each operand, whether it would be handled and which value each setting has there,
 * with the place that value comes from. One settings cache serves the whole run: looking up an
 * operand's settings also collects the bad settings files met on the way, which are then reported
 * on standard error ahead of that operand's text on standard output. An operand that fails or a
 * bad settings file does not stop the others, but it decides the exit status.
 */
#include "runs/reports/print_settings.h"

#include <sys/stat.h>

#include <cstring>
#include <new>
#include <string>

#include "runs/exit_status.h"
#include "runs/messages.h"
#include "runs/output/run_output.h"
#include "runs/settings/settings_lookup.h"

namespace {

// Where the setting of row `index` comes from: the command line, a line of the settings file,
// or nowhere.
std::string origin(const run_options& options, const loaded_settings* from, std::size_t index) {
    // Tested before the file, so a key set in both places is reported as "command line".
    if (options.given[index]) {
        return "command line";
    }
    if (from != nullptr && from->values.lines[index] != 0) {
        return from->name + ":" + std::to_string(from->values.lines[index]);
    }
    return "default";
}

// The values `from` (none: no settings file) gives with the command line `options`.
std::string values_text(const run_options& options, const loaded_settings* from,
                        const file_settings& effective) {
    std::string text;
    for (const setting_row& row : SETTING_ROWS) {
        text += "  " + std::string(row.key) + " = " + row.show(effective) + " (" +
                origin(options, from, setting_index(row)) + ")\n";
    }
    if (from != nullptr) {
        for (const exclude_pattern& exclude : from->values.excludes) {
            text += "  exclude = " + exclude.pattern + " (" + from->name + ":" +
                    std::to_string(exclude.line) + ")\n";
        }
    }
    return text;
}

// The description of one operand, `name`, at the resolved `path`.
std::string describe(settings_cache* cache, const std::string& name, const std::string& path,
                     bool is_directory) {
    std::string text = is_directory ? name + " (the files in it)\n" : name + "\n";
    const settings_verdict verdict = settings_for(cache, path, is_directory);
    // An exclusion is reported ahead of an unusable settings file, and neither answer lists any
    // values.
    if (verdict.excluded_by != nullptr) {
        return text + "  handled: no, excluded by " + verdict.excluded_by->name + ":" +
               std::to_string(verdict.pattern->line) + " (exclude = " + verdict.pattern->pattern +
               ")\n";
    }
    if (verdict.blocked_by != nullptr) {
        return text + "  handled: no, " + verdict.blocked_by->name + " cannot be used\n";
    }
    const loaded_settings* from = verdict.governing;
    // For a directory the text is about the files in it, so the settings file nearest to them
    // replaces the one from the verdict.
    if (is_directory) {
        from = settings_in_directory(cache, path).nearest;
        if (from != nullptr && from->problem) {
            // Puts the file among the cache's bad ones, from which print_all takes its message and
            // the failing status.
            note_bad_settings(cache, from);
            return text + "  handled: no, " + from->name + " cannot be used\n";
        }
    }
    text += "  settings file: " + (from != nullptr ? from->name : std::string("none")) + "\n";
    text +=
        values_text(*cache->options, from, from != nullptr ? from->effective : cache->command_line);
    return text + "  handled: yes\n";
}

int print_all(const file_ops& ops, const run_options& options, settings_cache* cache) {
    bool trouble = false;
    // An index into `cache->bad` that outlives each operand: if the first operand adds one bad
    // file, it becomes 1, and the second reports only entries from index 1 on.
    std::size_t said = 0;  // bad settings files said so far
    for (const std::string& operand : options.operands) {
        std::string path;
        struct stat info;
        // `info` is read only after stat succeeds; an operand that cannot be examined goes on as a
        // file.
        const bool is_directory = ops.stat(operand.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        std::string text;
        if (int error = resolve_path(ops, operand, &path)) {
            text = formatter_message(failed(run_step::find_settings, error), operand);
            write_all(ops, 2, text.data(), text.size());
            trouble = true;
            continue;
        }
        // Must come before the messages are taken, since its lookups add to the cache what they
        // report.
        text = describe(cache, operand, path, is_directory);
        const std::string passed_over = take_passed_over_messages(cache);
        write_all(ops, 2, passed_over.data(), passed_over.size());
        for (; said < cache->bad.size(); ++said) {
            const std::string message =
                settings_message(cache->bad[said]->name, cache->bad[said]->problem);
            write_all(ops, 2, message.data(), message.size());
            trouble = true;
        }
        if (int error = write_stdout(ops, options.stdout_closed, text.data(), text.size())) {
            text = formatter_message(failed(run_step::write_stdout, error));
            write_all(ops, 2, text.data(), text.size());
            return STATUS_TROUBLE;
        }
    }
    return trouble ? STATUS_TROUBLE : STATUS_OK;
}

}  // namespace

int run_print_settings(const file_ops& ops, const run_options& options) {
    settings_cache cache;
    try {
        settings_start(&cache, ops, options);
        return print_all(ops, options, &cache);
    } catch (const std::bad_alloc&) {
        // Written straight from a C string: building a std::string here could run out of memory
        // again.
        const char* text = memory_exhausted_message(false);
        write_all(ops, 2, text, std::strlen(text));
        return STATUS_TROUBLE;
    }
}
