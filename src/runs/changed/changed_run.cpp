#include "runs/changed/changed_run.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "runs/changed/git_changes.h"
#include "runs/exit_status.h"
#include "runs/formatter/formatter_run.h"
#include "runs/messages.h"
#include "runs/output/run_output.h"

int run_changed(const file_ops& ops, run_options options) {
    const bool rewriting = !options.check && !options.diff;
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
    change_report report = find_changes(request);
    if (!report.problem.empty()) {
        say(formatter_message(failed(step::usage), report.problem));
        return STATUS_TROUBLE;
    }
    for (const std::string& name : report.unstaged) {
        say(formatter_message(failed(step::unstaged), name));
    }
    options.operands.clear();
    options.changed_lines.clear();
    for (changed_file& file : report.files) {
        options.operands.push_back(file.name);
        options.changed_lines[file.name] = std::move(file.ranges);
    }
    int status = options.operands.empty() ? STATUS_OK : run_formatter(ops, options);
    if (!report.unstaged.empty()) {
        status = std::max(status, formatter_status(rewriting, true, false));
    }
    return std::max(status, missing_status);
}

const std::vector<line_range>* ranges_for(const run_options& options, const std::string& operand) {
    static const std::vector<line_range> no_lines;
    if (options.only_lines) {
        return &options.lines;
    }
    if (!options.changed) {
        return nullptr;
    }
    auto found = options.changed_lines.find(operand);
    return found == options.changed_lines.end() ? &no_lines : &found->second;
}
