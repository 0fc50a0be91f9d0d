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

// Threads that wait for the disk in steps B, D and F (the calling one among them); flushes in
// flight together are merged.
constexpr std::size_t IO_THREADS = 32;

// Step A for the whole batch, then B to F when rewriting.
void prepare_and_replace(formatter_run* run, std::vector<file_work>& batch, bool wait) {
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
            std::vector<file_work> alone(1);
            alone[0].operand = std::move(work.operand);
            alone[0].file.known_regular = work.file.known_regular;
            prepare_and_replace(run, alone, true);
            work = std::move(alone[0]);
        }
    }
}

void process_batch(formatter_run* run, std::vector<file_work>& batch) {
    prepare_and_replace(run, batch, false);
    handle_deferred(run, batch);
    report_batch(run, batch);
}

unsigned processors_available() {
    unsigned count = std::thread::hardware_concurrency();
    return count == 0 ? 1 : count;
}

// Hands the listed files to process_batch in batches.
void process_files(formatter_run* run, std::vector<listed_file>& files) {
    const std::size_t files_per_batch = raise_descriptor_limit_for_batches();
    std::vector<file_work> batch;
    std::uint64_t batch_bytes = 0;
    for (std::size_t index = 0; index < files.size(); ++index) {
        file_work& work = batch.emplace_back();
        work.operand = std::move(files[index].name);
        work.file.known_regular = files[index].found_below;
        batch_bytes += files[index].size;
        if (batch.size() == files_per_batch || batch_bytes >= BATCH_BYTES ||
            index + 1 == files.size()) {
            process_batch(run, batch);
            batch.clear();
            batch_bytes = 0;
        }
    }
}

}  // namespace

int run_formatter(const file_ops& ops, const run_options& options) {
    formatter_run run;
    run.ops = &ops;
    run.options = &options;
    run.output.ops = &ops;
    run.rewriting = !options.check && !options.diff;
    run.streams = identify_streams(ops);
    run.started = std::chrono::steady_clock::now();
    spill_file spill;
    spill.ops = &ops;
    run.spill = &spill;

    file_list list = list_files(ops, options.operands);
    for (const unlisted_directory& directory : list.errors) {
        put_text(&run.output, 2, formatter_message(directory.fault, directory.name));
        run.any_failure = true;
    }
    run.total_files = list.files.size();
    run.show_progress = worth_progress(ops, run.total_files);
    // No more threads than there is work for: the calling thread takes part in every round.
    const std::size_t most_at_once = std::max<std::size_t>(list.files.size(), 1);
    const std::size_t workers = options.jobs != 0 ? options.jobs : processors_available();
    thread_pool cpu_pool(std::min(workers, most_at_once) - 1);
    thread_pool io_pool(run.rewriting ? std::min(IO_THREADS, most_at_once) - 1 : 0);
    run.cpu_pool = &cpu_pool;
    run.io_pool = &io_pool;
    process_files(&run, list.files);
    clear_progress(&run);
    report_stdout_failure(&run.output);
    return formatter_status(run.rewriting, run.any_failure || run.output.stdout_error != 0,
                            run.any_change);
}
