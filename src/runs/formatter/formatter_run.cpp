// The formatter run works through its files in batches. Within a batch:
//
//  A. On the worker threads (-j), each file is opened and locked, then read and re-indented
//     line by line, each new line compared with its old line as it is made; only a block of
//     the file and its current line are held. An unchanged file is left alone. With --check
//     or --diff, what would change is noted (the diff held, beyond a bound, in a temporary
//     file of the run's own) and nothing is written. Otherwise, from the first line that
//     changes on, the new text goes to FILE.tmp (after the old text before that line), which
//     stays open.
//  B. Every temporary is made durable with its own fsync, on a pool of I/O threads: the block
//     layer merges flushes that are in flight together, and each file's own failure is known.
//     (syncfs would be cheaper, but it flushes other programs' data too and cannot tell which
//     file failed.)
//  C. For each file whose text is durable: the source is checked to be unchanged, the earlier
//     backup removed and the old text linked to FILE.bak.
//  D. Each directory that got a backup link is synced, once, all of them side by side.
//  E. Each temporary is renamed over its source.
//  F. Each directory that got a rename is synced, once, side by side.
//  G. The locks are released. A file whose lock another run held in step A (which does not wait
//     for it, since a run that waits while it holds locks can wait for ever on a run that waits
//     for one of them) now goes through A to F alone, waiting for the lock while holding no
//     other. Then the batch's output and messages are printed in file order, and the temporary
//     file that held the output closed.
//
// Why no text can be lost: a rename (E) only ever puts a durable new text (B) in place, so a
// source name holds a whole old or whole new text at every moment. The old text's second name
// is on the disk (D) before any rename can be: a file system without a journal may write
// directory changes in any order, and without D a power loss could keep the rename and lose
// the link, leaving the old text with no name at all. After F every name is durable, before
// the run reports success. A file whose step fails drops out of the later steps with its
// temporary removed or, where the message says so, kept.
#include "runs/formatter/formatter_run.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runs/exit_status.h"
#include "runs/formatter/batch_size.h"
#include "runs/formatter/file_list.h"
#include "runs/formatter/file_work.h"
#include "runs/formatter/prepare_file.h"
#include "runs/formatter/progress.h"
#include "runs/formatter/replace_batch.h"
#include "runs/messages.h"

namespace {

// Step A for the whole batch, then B to F when rewriting. Throws nothing: a file that cannot get
// memory fails alone.
void prepare_and_replace(formatter_run* run, std::span<file_work> batch, bool wait) {
    run->cpu_pool->run(batch.size(),
                       [&](std::size_t index) { prepare_file(*run, &batch[index], wait); });
    if (run->rewriting) {
        replace_batch(run, batch);
    }
    // Closing a source can take time: the last name of an old text is gone, and its blocks are
    // freed then.
    run->cpu_pool->run(batch.size(),
                       [&](std::size_t index) { release_source(*run->ops, &batch[index].file); });
}

// Step G: the batch's output and messages, printed in file order.
void report_batch(formatter_run* run, std::vector<file_work>& batch) {
    clear_progress(run);
    for (file_work& work : batch) {
        if (work.stage == file_stage::failed) {
            run->any_failure = true;
            put_text(&run->output, 2, formatter_message(work.fault, work.operand, work.file.names));
            continue;
        }
        run->any_change = run->any_change || work.stage == file_stage::would_change ||
                          work.stage == file_stage::replaced;
        if (int error = put_spool(&run->output, 1, work.output)) {
            run->any_failure = true;
            put_text(&run->output, 2,
                     formatter_message(failed(step::hold_output, error), work.operand));
        }
        if (work.stage == file_stage::replaced && run->options->verbose) {
            put_text(&run->output, 2, work.operand + "\n");
        }
        run->done_bytes += work.size;
    }
    run->done_files += batch.size();
    show_progress(run);
    spill_close(run->spill);  // the batch's held output is printed: its space is free again
}

// A file whose lock another run held goes through the steps alone, waiting for the lock while
// holding no other.
void handle_deferred(formatter_run* run, std::vector<file_work>& batch) {
    for (file_work& work : batch) {
        if (work.stage == file_stage::deferred) {
            work.stage = file_stage::listed;
            prepare_and_replace(run, std::span<file_work>(&work, 1), true);
        }
    }
}

// The batch's files found below a directory get that directory, opened again entry by entry
// and checked to be the one the walk saw; a file refused before it is opened is failed here.
void open_batch_directories(formatter_run* run, const file_list& list,
                            const std::vector<std::size_t>& listed, std::vector<file_work>& batch,
                            open_directories* open) {
    for (std::size_t index = 0; index < batch.size(); ++index) {
        const listed_file& file = list.files[listed[index]];
        file_work& work = batch[index];
        if (file.refusal) {
            name_replacement(&work.file, work.operand, AT_FDCWD, work.operand);
            fail(&work, file.refusal);
        } else if (file.directory != NOT_WALKED) {
            if (failure fault = open_walked_directory(*run->ops, list, file.directory, open,
                                                      &work.file.dir_fd)) {
                fail(&work, fault);
            }
        }
    }
}

void process_batch(formatter_run* run, const file_list& list,
                   const std::vector<std::size_t>& listed, std::vector<file_work>& batch) {
    open_directories open;
    open_batch_directories(run, list, listed, batch, &open);
    prepare_and_replace(run, batch, false);
    handle_deferred(run, batch);
    close_directories(*run->ops, &open);
    report_batch(run, batch);
}

unsigned processors_available() {
    unsigned count = std::thread::hardware_concurrency();
    return count == 0 ? 1 : count;
}

// Hands the listed files to process_batch in batches of at most `files_per_batch`.
void process_files(formatter_run* run, const file_list& list, std::size_t files_per_batch) {
    const std::vector<listed_file>& files = list.files;
    std::vector<file_work> batch;
    std::vector<std::size_t> listed;  // each file of the batch's index in `files`
    batch.reserve(std::min(files_per_batch, files.size()));  // no memory taken batch by batch
    listed.reserve(batch.capacity());
    std::uint64_t batch_bytes = 0;
    for (std::size_t index = 0; index < files.size(); ++index) {
        file_work& work = batch.emplace_back();
        listed.push_back(index);
        work.operand = files[index].name;
        work.entry = files[index].entry;
        work.settings = files[index].settings;
        work.file.known_regular = files[index].directory != NOT_WALKED;
        batch_bytes += files[index].size;
        if (batch.size() == files_per_batch || batch_bytes >= BATCH_BYTES ||
            index + 1 == files.size()) {
            process_batch(run, list, listed, batch);
            batch.clear();
            listed.clear();
            batch_bytes = 0;
        }
    }
}

// Says once each settings file that could not be used (the files it governs are left out of
// the list) and, with -v, what settings files exclude.
void report_settings(formatter_run* run, const file_list& list) {
    for (const loaded_settings* bad : run->settings.bad) {
        put_text(&run->output, 2, settings_message(bad->name, bad->problem));
        run->settings_trouble = true;
    }
    if (run->options->verbose) {
        for (const skipped_entry& skipped : list.skipped) {
            put_text(&run->output, 2,
                     skipped_message(skipped.name, skipped.excluded_by->name, skipped.line));
        }
    }
}

// The run from its budget of descriptors on; gives false when the limit is too low for even one
// file, after saying so.
bool run_within_budget(formatter_run* run, const descriptor_budget& budget) {
    const file_ops& ops = *run->ops;
    const run_options& options = *run->options;
    const std::size_t per_file = descriptors_per_file(run->rewriting);
    if (budget.free < per_file) {
        put_text(&run->output, 2,
                 too_few_descriptors_message(budget.limit, budget.in_use + per_file));
        return false;
    }
    file_list list = list_files(ops, options.operands, &run->settings);
    for (const unlisted_directory& directory : list.errors) {
        put_text(&run->output, 2, formatter_message(directory.fault, directory.name));
        run->any_failure = true;
    }
    report_settings(run, list);
    if (run->rewriting) {
        refuse_name_clashes(ops, &list);
    }
    run->total_files = list.files.size();
    run->show_progress = worth_progress(ops, run->total_files);
    const std::size_t jobs = options.jobs != 0 ? options.jobs : processors_available();
    const batch_plan plan = plan_batches(budget, run->rewriting, jobs, list.files.size(),
                                         threads_within_address_space());
    // The calling thread takes part in every round.
    thread_pool cpu_pool(plan.workers - 1);
    thread_pool io_pool(run->rewriting ? plan.io_threads - 1 : 0);
    run->cpu_pool = &cpu_pool;
    run->io_pool = &io_pool;
    process_files(run, list, plan.files_per_batch);
    return true;
}

}  // namespace

int run_formatter(const file_ops& ops, const run_options& options) {
    formatter_run run;
    run.ops = &ops;
    run.options = &options;
    run.output.ops = &ops;
    run.rewriting = !options.check && !options.diff;
    run.started = std::chrono::steady_clock::now();
    spill_file spill;
    spill.ops = &ops;
    run.spill = &spill;
    try {
        run.streams = identify_streams(ops);
        settings_start(&run.settings, ops, options);
        if (!run_within_budget(&run, take_descriptor_budget(ops))) {
            return formatter_status(run.rewriting, true, false);
        }
        clear_progress(&run);
        report_stdout_failure(&run.output);
    } catch (const std::bad_alloc&) {
        // Only between files (a batch leaves no temporary behind): the run stops where it is.
        clear_progress(&run);
        const char* text = memory_exhausted_message(false);
        write_all(ops, 2, text, std::strlen(text));
        run.any_failure = true;
    }
    if (run.settings_trouble) {
        return STATUS_TROUBLE;
    }
    return formatter_status(run.rewriting, run.any_failure || run.output.stdout_error != 0,
                            run.any_change);
}
