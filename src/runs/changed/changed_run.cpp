#include "runs/changed/changed_run.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "runs/changed/git_changes.h"
#include "runs/exit_status.h"
#include "runs/formatter/formatter_run.h"
#include "runs/line_selection.h"
#include "runs/messages.h"

int run_changed(const file_ops& ops, const program_ops& programs, const run_options& options) {
    const bool rewriting = rewrites(options);
    change_request request;
    if (!options.revision.empty()) {
        request.revision = options.revision;
        request.revision_given = true;
    }
    request.staged = options.staged;
    auto say = [&ops](const std::string& text) { write_all(ops, 2, text.data(), text.size()); };
    // A FILE named that is not there is said, as the other forms say it, and fails the run:
    // git would find no change in it, and a misspelt name in a hook or CI job would pass.
    bool missing = false;
    for (const std::string& operand : options.operands) {
        struct stat info;
        if (ops.lstat(operand.c_str(), &info) != 0) {
            say(formatter_message(failed(step::open_source, errno), operand));
            missing = true;
        } else {
            request.paths.push_back(operand);
        }
    }
    const int missing_status = missing ? formatter_status(rewriting, true, false) : STATUS_OK;
    if (missing && request.paths.empty()) {
        return missing_status;  // no paths left: asking git would cover the whole repository
    }
    change_report report = find_changes(programs, ops, request);
    if (report.problem) {
        say(change_problem_message(report.problem));
        return STATUS_TROUBLE;
    }
    for (const std::string& name : report.unstaged) {
        say(formatter_message(failed(run_step::unstaged), name));
    }
    // The files git named and their lines, resolved before the formatter run starts.
    std::vector<std::string> files;
    line_selection lines;
    lines.what = line_selection::kind::per_file;
    for (changed_file& file : report.files) {
        files.push_back(file.name);
        lines.files[file.name] = std::move(file.ranges);
    }
    int status = files.empty() ? STATUS_OK : run_formatter(ops, options, files, lines);
    if (!report.unstaged.empty()) {
        status = std::max(status, formatter_status(rewriting, true, false));
    }
    return std::max(status, missing_status);
}
