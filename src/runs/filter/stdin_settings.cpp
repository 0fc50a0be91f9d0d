/*
 * Settles what the filter does with standard input before it is read, and copies that input
 * through when its settings exclude it. The plan starts from the command line's options with the
 * action `indent`, and a --stdin-name path can then change the settings or the action. The copy
 * gathers the whole input in a spool and writes at end of input, so a read error leaves standard
 * output empty.
 */
#include "runs/filter/stdin_settings.h"

#include <cerrno>

#include "runs/exit_status.h"
#include "runs/messages.h"
#include "runs/output/spool.h"

stdin_plan plan_stdin(const file_ops& ops, const run_options& options, run_output* output) {
    stdin_plan plan;
    settings_cache cache;
    settings_start(&cache, ops, options);
    plan.settings = cache.command_line;
    if (options.stdin_name.empty()) {
        plan.name = STDIN_NAME;
        return plan;
    }
    plan.name = options.stdin_name;
    std::string path;
    if (int error = resolve_path(ops, options.stdin_name, &path)) {
        put_text(output, 2,
                 formatter_message(failed(run_step::find_settings, error), plan.name,
                                   names_for(STDIN_NAME)));
        plan.action = stdin_plan::refuse;
        return plan;
    }
    const settings_verdict verdict = settings_for(&cache, path, false);
    // These messages and those for bad settings files come before the verdict is acted on, so they
    // appear whatever the action.
    put_text(output, 2, take_passed_over_messages(&cache));
    for (const loaded_settings* bad : cache.bad) {
        put_text(output, 2, settings_message(bad->name, bad->problem));
    }
    // Exclusion is tested first: a path that is both excluded and blocked is passed through, not
    // refused.
    if (verdict.excluded_by != nullptr) {
        if (options.verbose) {
            put_text(output, 2,
                     skipped_message(plan.name, verdict.excluded_by->name, verdict.pattern->line));
        }
        plan.action = stdin_plan::pass_through;
    } else if (verdict.blocked_by != nullptr) {
        plan.action = stdin_plan::refuse;
    } else {
        // The plan keeps its own copy, because `cache` ends with this function.
        plan.settings = *verdict.effective;
    }
    return plan;
}

int pass_stdin_through(const file_ops& ops, const std::string& name, run_output* output) {
    spill_file spill;
    spill.ops = &ops;
    spool text;
    // The spool points at `spill`, which therefore stays open until put_spool has run.
    text.file = &spill;
    char block[64 * 1024];
    int status = STATUS_OK;
    for (;;) {
        ssize_t got = ops.read(0, block, sizeof block);
        // An interrupted read took nothing, so it is tried again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            put_text(output, 2,
                     formatter_message(failed(run_step::read_source, errno), name,
                                       names_for(STDIN_NAME)));
            status = STATUS_FAILED;
            break;
        }
        if (got == 0) {
            if (int error = put_spool(output, 1, text)) {
                put_text(output, 2, formatter_message(failed(run_step::hold_output, error), name));
                status = STATUS_FAILED;
            }
            break;
        }
        spool_put(&text, std::string_view(block, static_cast<std::size_t>(got)));
    }
    report_stdout_failure(output);
    spill_close(&spill);
    return status != STATUS_OK || output->stdout_error != 0 ? STATUS_FAILED : STATUS_OK;
}
