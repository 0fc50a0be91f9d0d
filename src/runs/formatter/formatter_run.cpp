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
// Steps B to G wait for the disk and, without backups, for the file system to free the old
// texts' blocks as the sources are closed. When rewriting many files, they run for one batch
// on a thread of their own (driving the I/O threads, which also make the links, renames and
// closes) while the next batch goes through step A on the workers: a pipeline of two batches.
// Each file's own steps keep their order; the reports keep the file order.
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
#include <functional>
#include <new>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runs/exit_status.h"
#include "runs/formatter/batch_size.h"
#include "runs/formatter/file_work.h"
#include "runs/formatter/prepare_file.h"
#include "runs/formatter/progress.h"
#include "runs/formatter/replace_batch.h"
#include "runs/messages.h"
#include "runs/walk/file_list.h"

namespace {

// Steps B to F when rewriting, then the sources closed (which can take time: the last name of
// an old text is gone, and its blocks are freed then), all on the I/O threads; on the thread
// that drives them, which may be another than the run's while the next batch is re-indented.
void replace_and_release(formatter_run* run, std::span<file_work> batch) {
    if (run->rewriting) {
        replace_batch(run, batch);
    }
    run->io_pool->run(batch.size(),
                      [&](std::size_t index) { release_source(*run->ops, &batch[index].file); });
}

// Step A for the whole batch, then B to F when rewriting. Throws nothing: a file that cannot get
// memory fails alone.
void prepare_and_replace(formatter_run* run, std::span<file_work> batch, bool wait) {
    run->cpu_pool->run(batch.size(),
                       [&](std::size_t index) { prepare_file(*run, &batch[index], wait); });
    replace_and_release(run, batch);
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
                     formatter_message(failed(run_step::hold_output, error), work.operand));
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
            if (run_failure fault = open_walked_directory(*run->ops, list, file.directory, open,
                                                          &work.file.dir_fd)) {
                fail(&work, fault);
            }
        }
    }
}

// One batch of files and the directories they were found in, from its step A to its report.
struct batch_files {
    std::vector<file_work> files;
    std::vector<std::size_t> listed;  ///< each file's index in the run's list
    open_directories open;
};

// Steps A for a batch: its directories opened, each file read and re-indented.
void prepare_batch(formatter_run* run, const file_list& list, batch_files* batch) {
    open_batch_directories(run, list, batch->listed, batch->files, &batch->open);
    run->cpu_pool->run(batch->files.size(),
                       [&](std::size_t index) { prepare_file(*run, &batch->files[index], false); });
}

// The end of a batch whose steps B to F are done: the files whose lock another run held, then
// its directories closed and its report.
void end_batch(formatter_run* run, batch_files* batch) {
    handle_deferred(run, batch->files);
    close_directories(*run->ops, &batch->open);
    report_batch(run, batch->files);
    batch->files.clear();
    batch->listed.clear();
}

// Batches go through their steps one after the other. With a pipeline, a batch's steps B to G
// run on the pipeline's thread while the run's thread re-indents the next batch (step A), so
// that the disk's waits and the freeing of old texts overlap with the processors' work. A batch
// whose lock another run held (deferred) is not handed over: its files must be handled with no
// other lock held, so its steps are done here and the files after them before the next batch.
// The order of every file's own steps is the same either way; reports keep the file order.
struct batch_pipeline {
    formatter_run* run = nullptr;
    thread_pool* thread = nullptr;  ///< the pipeline's thread, or no thread: no pipeline
    batch_files* handed = nullptr;  ///< in steps B to G on the pipeline's thread
    std::function<void(std::size_t)> replace_handed;  ///< what the pipeline's thread runs
};

// The batch handed to the pipeline's thread, done and reported.
void finish_handed(batch_pipeline* pipeline) {
    if (pipeline->handed != nullptr) {
        pipeline->thread->finish();
        end_batch(pipeline->run, std::exchange(pipeline->handed, nullptr));
    }
}

// Takes `batch` through its steps, its report printed after the batch before it and before the
// next one's.
void take_batch(batch_pipeline* pipeline, const file_list& list, batch_files* batch) {
    formatter_run* run = pipeline->run;
    prepare_batch(run, list, batch);
    try {
        finish_handed(pipeline);
    } catch (...) {
        // Memory ran out reporting the batch before: this one's temporaries are written, and
        // are put in place before the run stops, so that none is left behind.
        replace_and_release(run, batch->files);
        throw;
    }
    const bool any_deferred =
        std::any_of(batch->files.begin(), batch->files.end(),
                    [](const file_work& work) { return work.stage == file_stage::deferred; });
    if (any_deferred || pipeline->thread->helpers() == 0) {
        replace_and_release(run, batch->files);
        end_batch(run, batch);
        return;
    }
    pipeline->handed = batch;
    pipeline->thread->start(1, pipeline->replace_handed);
}

unsigned processors_available() {
    unsigned count = std::thread::hardware_concurrency();
    return count == 0 ? 1 : count;
}

// Whether the listed files make more than one batch of at most `files_per_batch` files.
bool more_than_one_batch(const file_list& list, std::size_t files_per_batch) {
    if (list.files.size() > files_per_batch) {
        return true;
    }
    std::uint64_t bytes = 0;
    for (std::size_t index = 0; index + 1 < list.files.size(); ++index) {
        bytes += list.files[index].size;
        if (bytes >= BATCH_BYTES) {
            return true;
        }
    }
    return false;
}

// Hands the listed files to the pipeline in batches of at most `files_per_batch`, two batches
// taking turns when there is a pipeline (one in its later steps while the next is filled).
void hand_out_files(batch_pipeline* pipeline, const file_list& list, std::size_t files_per_batch,
                    batch_files* batches) {
    const std::vector<listed_file>& files = list.files;
    const bool two_at_once = pipeline->thread->helpers() != 0;
    for (int slot = 0; slot < (two_at_once ? 2 : 1); ++slot) {  // no memory taken batch by batch
        batches[slot].files.reserve(std::min(files_per_batch, files.size()));
        batches[slot].listed.reserve(batches[slot].files.capacity());
    }
    int filling = 0;
    std::uint64_t batch_bytes = 0;
    for (std::size_t index = 0; index < files.size(); ++index) {
        batch_files& batch = batches[filling];
        file_work& work = batch.files.emplace_back();
        batch.listed.push_back(index);
        work.operand = files[index].name;
        work.entry = files[index].entry;
        work.settings = files[index].settings;
        work.file.known_regular = files[index].directory != NOT_WALKED;
        batch_bytes += files[index].size;
        if (batch.files.size() == files_per_batch || batch_bytes >= BATCH_BYTES ||
            index + 1 == files.size()) {
            take_batch(pipeline, list, &batch);
            filling = two_at_once ? 1 - filling : 0;
            batch_bytes = 0;
        }
    }
    finish_handed(pipeline);
}

void process_files(formatter_run* run, const file_list& list, std::size_t files_per_batch,
                   thread_pool* thread) {
    batch_files batches[2];
    batch_pipeline pipeline;
    pipeline.run = run;
    pipeline.thread = thread;
    pipeline.replace_handed = [&pipeline](std::size_t) {
        replace_and_release(pipeline.run, pipeline.handed->files);
    };
    try {
        hand_out_files(&pipeline, list, files_per_batch, batches);
    } catch (...) {
        // Memory ran out between batches: the steps under way on the pipeline's thread end
        // before their batch goes.
        try {
            thread->finish();
        } catch (...) {  // its steps throw nothing
        }
        throw;
    }
}

// Says once each settings file that could not be used (the files it governs are left out of
// the list) and, with -v, what settings files exclude.
void report_settings(formatter_run* run, const file_list& list) {
    put_text(&run->output, 2, take_passed_over_messages(&run->settings));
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
    file_list list = list_files(ops, *run->operands, &run->settings);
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
    // The calling thread takes part in every round. The pipeline's thread is started only when
    // there is a batch after the first for it to overlap with.
    thread_pool cpu_pool(plan.workers - 1);
    thread_pool io_pool(run->rewriting ? plan.io_threads - 1 : 0);
    thread_pool pipeline(plan.pipelined && more_than_one_batch(list, plan.files_per_batch) ? 1 : 0);
    run->cpu_pool = &cpu_pool;
    run->io_pool = &io_pool;
    process_files(run, list, plan.files_per_batch, &pipeline);
    return true;
}

}  // namespace

int run_formatter(const file_ops& ops, const run_options& options,
                  const std::vector<std::string>& operands, const line_selection& lines) {
    formatter_run run;
    run.ops = &ops;
    run.options = &options;
    run.operands = &operands;
    run.lines = &lines;
    run.output.ops = &ops;
    run.output.stdout_closed = options.stdout_closed;
    run.rewriting = rewrites(options);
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
