// The formatter run works through its files in batches. Within a batch:
//
//  A. On the worker threads (-j), each file is opened and locked, read whole and re-indented,
//     the new text compared with the old as it is made. An unchanged file is left alone. With
//     --check or --diff, what would change is noted and nothing is written. Otherwise, from
//     the first difference on, the new text goes to FILE.tmp, which stays open.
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
//     other. Then the batch's output and messages are printed in file order.
//
// Why no text can be lost: a rename (E) only ever puts a durable new text (B) in place, so a
// source name holds a whole old or whole new text at every moment. The old text's second name
// is on the disk (D) before any rename can be: a file system without a journal may write
// directory changes in any order, and without D a power loss could keep the rename and lose
// the link, leaving the old text with no name at all. After F every name is durable, before
// the run reports success. A file whose step fails drops out of the later steps with its
// temporary removed or, where the message says so, kept.
#include "driver/formatter.h"

#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "driver/diff.h"
#include "driver/failure.h"
#include "driver/new_text.h"
#include "driver/replace.h"
#include "driver/thread_pool.h"

namespace {

// A batch ends at this many files or this many bytes of source, whichever comes first: it
// bounds the open descriptors (two per file until B, one until G) and the memory held for
// the output of --diff. Fewer files where the descriptor limit is low.
constexpr std::size_t BATCH_FILES = 1024;
constexpr std::uint64_t BATCH_BYTES = 32u << 20;

// Descriptors kept for what is not a file of the batch: the standard streams, a directory being
// listed or synced, and the libraries'.
constexpr std::size_t SPARE_DESCRIPTORS = 32;

// Threads that wait for the disk in steps B, D and F (the calling one among them); flushes in
// flight together are merged.
constexpr std::size_t IO_THREADS = 32;

/// One file of the run and what became of it.
struct file_work {
    std::string operand;  ///< the name as given, or as found below a directory operand
    std::uint64_t size = 0;
    replacement file;
    bool written = false;   ///< its temporary holds the new text, still open
    bool deferred = false;  ///< another run held its lock: it is handled after the batch
    bool replaced = false;
    bool would_change = false;
    failure fault;
    std::string output;  ///< for standard output: the name (--check) or the diff (--diff)
};

/// Everything one formatter run works with.
struct formatter_run {
    const file_ops* ops;
    const command_line* options;
    bool rewriting;            ///< neither --check nor --diff
    unsigned workers;          ///< files re-indented at once
    standard_streams streams;  ///< what standard output and error are, to be told from sources
    thread_pool cpu_pool;      ///< re-indents (step A) and links, renames and closes (C, E, G)
    thread_pool io_pool;       ///< waits for the disk (B, D, F)
    bool any_failure = false;
    bool any_change = false;
    int stdout_error = 0;  ///< why writing to standard output failed, once it has
    /// Progress on a terminal: files done of all, bytes read, when the run began.
    bool show_progress = false;
    std::size_t total_files = 0;
    std::size_t done_files = 0;
    std::uint64_t done_bytes = 0;
    std::chrono::steady_clock::time_point started;
};

void put_text(formatter_run* run, int fd, const std::string& text) {
    if (text.empty()) {
        return;
    }
    int error = write_all(*run->ops, fd, text.data(), text.size());
    // A reader that stops early (| head) wants no more: that is no failure of the run.
    if (error != 0 && error != EPIPE && fd == 1 && run->stdout_error == 0) {
        run->stdout_error = error;
    }
}

// Says once, at the end, that standard output could not take what was meant for it.
void report_stdout_failure(formatter_run* run) {
    if (run->stdout_error != 0) {
        put_text(run, 2,
                 std::string("braxle: can't write to standard output: ") +
                     std::strerror(run->stdout_error) + "\n");
    }
}

/// A whole file read into memory, without the cost of clearing the memory first.
struct file_text {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
    std::string_view view() const { return {bytes.get(), size}; }
};

// Reads the whole open file `fd` into `text`; gives 0 or the errno of the failed read. The
// whole file comes in one read when its size is known; a file that grew meanwhile in pieces.
int read_whole(const file_ops& ops, int fd, std::uint64_t size_hint, file_text* text) {
    std::size_t room = static_cast<std::size_t>(size_hint) + 1;
    text->bytes.reset(new char[room]);
    text->size = 0;
    for (;;) {
        if (text->size == room) {
            std::size_t larger = room * 2;
            std::unique_ptr<char[]> bytes(new char[larger]);
            std::memcpy(bytes.get(), text->bytes.get(), text->size);
            text->bytes = std::move(bytes);
            room = larger;
        }
        ssize_t got = ops.read(fd, text->bytes.get() + text->size, room - text->size);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (got == 0) {
            return 0;
        }
        text->size += static_cast<std::size_t>(got);
    }
}

// The source a name given on the command line leads to: a symbolic link is followed, so that
// the file it leads to is re-indented beside itself and the link stays a link.
std::string source_behind(const file_ops& ops, const std::string& operand) {
    struct stat entry;
    if (ops.lstat(operand.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode)) {
        if (char* resolved = ::realpath(operand.c_str(), nullptr)) {
            std::string target = resolved;
            std::free(resolved);
            return target;
        }
    }
    return operand;
}

/// Where the new text of a file goes while it is made: compared with the old text as long as
/// they agree, so that a file that needs no change costs no copy and no write; from the first
/// difference on, into the temporary file (or nowhere, with --check: the answer is known).
struct comparing_output {
    const file_ops* ops;
    file_work* work;
    std::string_view old_text;
    std::size_t agreed = 0;  ///< bytes of new text so far, all equal to the old text's first
    bool differs = false;
};

// Writes `count` bytes of new text into the temporary.
bool write_new_text(comparing_output* output, const char* bytes, std::size_t count) {
    file_work& work = *output->work;
    if (int error = write_all(*output->ops, work.file.output_fd, bytes, count)) {
        work.fault = failed(step::write_temporary, error);
        return false;
    }
    return true;
}

// Creates the temporary and writes the new text so far (the old text's first `agreed` bytes).
bool start_temporary(comparing_output* output) {
    file_work& work = *output->work;
    if ((work.fault = create_temporary(*output->ops, &work.file))) {
        return false;
    }
    work.written = true;
    return write_new_text(output, output->old_text.data(), output->agreed);
}

bool compare_or_write(void* context, const char* bytes, std::size_t count) {
    comparing_output* output = static_cast<comparing_output*>(context);
    if (!output->differs) {
        std::string_view rest = output->old_text.substr(output->agreed);
        if (count <= rest.size() && std::memcmp(bytes, rest.data(), count) == 0) {
            output->agreed += count;
            return true;
        }
        output->differs = true;
        output->work->would_change = true;
        if (output->work->written || !start_temporary(output)) {
            return false;  // --check: nothing more to learn; or the temporary failed
        }
    }
    return write_new_text(output, bytes, count);
}

// Step A for one file; with `wait` false, a file whose lock another run holds is deferred.
void prepare_file(const formatter_run& run, file_work* work, bool wait) {
    const file_ops& ops = *run.ops;
    const command_line& options = *run.options;
    replacement& file = work->file;
    file.names = names_for(file.known_regular ? work->operand : source_behind(ops, work->operand));
    file.keep_backup = !options.no_backup;
    if ((work->fault = open_locked_source(ops, &file, wait))) {
        if (!wait && work->fault.error == EWOULDBLOCK) {
            work->fault = {};
            work->deferred = true;
        }
        return;
    }
    file_text text;
    int read_error = 0;
    if (!(work->fault = refuse_streams_to_source(run.streams, file)) &&
        (read_error = read_whole(ops, file.source_fd,
                                 static_cast<std::uint64_t>(file.source_info.st_size), &text))) {
        work->fault = failed(step::read_source, read_error);
    }
    if (!work->fault) {
        if (unsigned long line = line_with_nul(text.view())) {
            work->fault = failed(step::nul_byte);
            work->fault.line = line;
        }
    }
    if (work->fault) {
        release_source(ops, &file);
        return;
    }
    work->size = text.size;
    if (options.diff) {
        std::string new_text;
        std::vector<line_fate> fates;
        indent_text(text.view(), options.bare_blank_lines, &new_text, &fates);
        work->would_change = new_text != text.view();
        work->output = unified_diff(work->operand, fates);
        release_source(ops, &file);
        return;
    }
    comparing_output output{&ops, work, text.view()};
    // --check needs no temporary: marking it written makes the first difference stop the work.
    work->written = options.check;
    auto sink = std::make_unique<text_sink>();
    sink_open(sink.get(), compare_or_write, &output);
    indent_lines(text.view(), options.bare_blank_lines, sink.get());
    bool complete = sink_flush(sink.get());
    if (complete && !output.differs && output.agreed != text.size) {
        output.differs = work->would_change = true;  // the new text is the old one cut short
        complete = options.check || start_temporary(&output);
    }
    if (options.check) {
        work->written = false;
        if (work->would_change) {
            work->output = work->operand + "\n";
        }
        release_source(ops, &file);
        return;
    }
    if (!complete || !work->would_change) {
        if (work->written) {
            work->written = false;
            discard_temporary(ops, &file);
        }
        release_source(ops, &file);
    }
}

// Syncs each directory that holds an entry of the files `chosen` picks, once; gives the
// failures by directory.
std::map<std::string, int> sync_directories(formatter_run* run, std::vector<file_work>& batch,
                                            const std::function<bool(const file_work&)>& chosen) {
    std::map<std::string, int> errors;
    for (const file_work& work : batch) {
        if (chosen(work)) {
            errors.emplace(parent_directory(work.file.names.src_name), 0);
        }
    }
    std::vector<std::pair<const std::string, int>*> directories;
    for (auto& entry : errors) {
        directories.push_back(&entry);
    }
    pool_run(&run->io_pool, directories.size(), [&](std::size_t index) {
        directories[index]->second = sync_directory(*run->ops, directories[index]->first.c_str());
    });
    return errors;
}

// Steps B to F for the files of a batch whose temporaries are written.
void replace_batch(formatter_run* run, std::vector<file_work>& batch) {
    const file_ops& ops = *run->ops;
    pool_run(&run->io_pool, batch.size(), [&](std::size_t index) {
        file_work& work = batch[index];
        if (work.written) {
            work.written = false;
            work.fault = make_temporary_durable(ops, &work.file);
        }
    });
    auto pending = [](const file_work& work) { return work.would_change && !work.fault; };
    pool_run(&run->cpu_pool, batch.size(), [&](std::size_t index) {
        if (pending(batch[index])) {
            batch[index].fault = link_backup(ops, &batch[index].file);
        }
    });
    std::map<std::string, int> link_errors = sync_directories(
        run, batch,
        [&](const file_work& work) { return pending(work) && work.file.backup_linked; });
    for (file_work& work : batch) {
        if (pending(work) && work.file.backup_linked) {
            if (int error = link_errors[parent_directory(work.file.names.src_name)]) {
                work.fault = unlink_backup(ops, &work.file, error);
            }
        }
    }
    pool_run(&run->cpu_pool, batch.size(), [&](std::size_t index) {
        file_work& work = batch[index];
        if (pending(work)) {
            work.fault = put_in_place(ops, &work.file);
            work.replaced = !work.fault;
        }
    });
    std::map<std::string, int> rename_errors =
        sync_directories(run, batch, [](const file_work& work) { return work.replaced; });
    for (file_work& work : batch) {
        if (work.replaced) {
            if (int error = rename_errors[parent_directory(work.file.names.src_name)]) {
                work.fault = failed(step::sync_directory, error);
            }
        }
    }
}

void clear_progress(formatter_run* run) {
    if (run->show_progress) {
        put_text(run, 2, "\r\033[K");
    }
}

void show_progress(formatter_run* run) {
    if (!run->show_progress) {
        return;
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - run->started).count();
    char line[128];
    std::snprintf(line, sizeof line, "\rbraxle: %zu of %zu files, %.1f MB/s\033[K", run->done_files,
                  run->total_files,
                  seconds > 0 ? static_cast<double>(run->done_bytes) / 1e6 / seconds : 0.0);
    put_text(run, 2, line);
}

// Closing a source can take time: the last name of an old text is gone, and its blocks are
// freed then.
void release_batch(formatter_run* run, std::vector<file_work>& batch) {
    pool_run(&run->cpu_pool, batch.size(),
             [&](std::size_t index) { release_source(*run->ops, &batch[index].file); });
}

// Step G: the batch's output and messages, printed in file order.
void report_batch(formatter_run* run, std::vector<file_work>& batch) {
    clear_progress(run);
    for (file_work& work : batch) {
        if (work.fault) {
            run->any_failure = true;
            put_text(run, 2, formatter_message(work.fault, work.operand, work.file.names));
            continue;
        }
        run->any_change = run->any_change || work.would_change;
        put_text(run, 1, work.output);
        if (work.replaced && run->options->verbose) {
            put_text(run, 2, work.operand + "\n");
        }
        run->done_bytes += work.size;
    }
    run->done_files += batch.size();
    show_progress(run);
}

void process_batch(formatter_run* run, std::vector<file_work>& batch) {
    pool_run(&run->cpu_pool, batch.size(),
             [&](std::size_t index) { prepare_file(*run, &batch[index], false); });
    if (run->rewriting) {
        replace_batch(run, batch);
    }
    release_batch(run, batch);
    for (file_work& work : batch) {
        if (work.deferred) {
            std::vector<file_work> alone(1);
            alone[0].operand = std::move(work.operand);
            prepare_file(*run, &alone[0], true);
            if (run->rewriting) {
                replace_batch(run, alone);
            }
            release_batch(run, alone);
            work = std::move(alone[0]);
        }
    }
    report_batch(run, batch);
}

/// The files of a run, in order: operands as given, directories expanded.
/// A file to handle: its name, its size when it is known, and whether it was found in a
/// directory listing as a regular file (not a name given on the command line).
struct listed_file {
    std::string name;
    std::uint64_t size;
    bool found_below;
};

struct file_list {
    std::vector<listed_file> files;
    std::set<std::pair<dev_t, ino_t>> seen;  ///< files already listed, by identity
    std::vector<std::string> errors;         ///< messages for what could not be listed
};

bool is_source_name(const std::string& name) {
    auto ends_with = [&](const char* suffix) {
        std::size_t length = std::char_traits<char>::length(suffix);
        return name.size() > length && name.compare(name.size() - length, length, suffix) == 0;
    };
    return ends_with(".c") || ends_with(".h");
}

// Adds a file named on the command line unless the same file (another name, a hard link, a
// link to it) is listed.
void add_file(const file_ops& ops, file_list* list, const std::string& name) {
    struct stat info;
    if (ops.stat(name.c_str(), &info) == 0) {
        if (!list->seen.insert({info.st_dev, info.st_ino}).second) {
            return;
        }
        list->files.push_back({name, static_cast<std::uint64_t>(info.st_size), false});
        return;
    }
    list->files.push_back({name, 0, false});  // the error is reported when it is opened
}

// Adds every file below `directory` whose name ends in .c or .h, in name order; entries whose
// names begin with a dot and symbolic links are left out.
// A file found there is known by the directory's device and the entry's inode number, with no
// look at the file itself: a tree of many files costs one call per directory, not per file.
void add_tree(const file_ops& ops, file_list* list, const std::string& directory) {
    std::vector<directory_entry> entries;
    struct stat directory_info;
    if (ops.stat(directory.c_str(), &directory_info) != 0 ||
        ops.list_directory(directory.c_str(), &entries) != 0) {
        list->errors.push_back("braxle: " + directory +
                               ": can't read the directory: " + std::strerror(errno) + "\n");
        return;
    }
    std::sort(entries.begin(), entries.end(),
              [](const directory_entry& a, const directory_entry& b) { return a.name < b.name; });
    std::string prefix = directory.back() == '/' ? directory : directory + "/";
    for (const directory_entry& entry : entries) {
        if (entry.name[0] == '.') {
            continue;
        }
        if (entry.kind == directory_entry::directory) {
            add_tree(ops, list, prefix + entry.name);
        } else if (entry.kind == directory_entry::regular && is_source_name(entry.name) &&
                   list->seen.insert({directory_info.st_dev, entry.inode}).second) {
            list->files.push_back({prefix + entry.name, 0, true});
        }
    }
}

file_list list_files(const file_ops& ops, const std::vector<std::string>& operands) {
    file_list list;
    for (const std::string& operand : operands) {
        struct stat info;
        if (!operand.empty() && ops.stat(operand.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            add_tree(ops, &list, operand);
        } else {
            add_file(ops, &list, operand);
        }
    }
    return list;
}

// Files in a batch: two descriptors each must fit under the process's limit, which is raised
// as far as a full batch needs when the hard limit allows (the soft limit is often 1024 while
// the hard one is far higher). Each batch waits for the disk three times, so fewer, larger
// batches wait less.
std::size_t batch_files() {
    struct rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return BATCH_FILES;
    }
    const rlim_t wanted = 2 * BATCH_FILES + SPARE_DESCRIPTORS;
    if (limit.rlim_cur < wanted) {
        struct rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    std::size_t usable = limit.rlim_cur > 2 * SPARE_DESCRIPTORS
                             ? static_cast<std::size_t>(limit.rlim_cur) - SPARE_DESCRIPTORS
                             : SPARE_DESCRIPTORS;
    return std::clamp<std::size_t>(usable / 2, 1, BATCH_FILES);
}

unsigned processors_available() {
    unsigned count = std::thread::hardware_concurrency();
    return count == 0 ? 1 : count;
}

// Whether standard error is a terminal with fewer rows than there are files: then a run is
// long enough to be worth a progress line.
bool worth_progress(const file_ops& ops, std::size_t files) {
    struct winsize size = {};
    return ops.isatty(2) == 1 && ::ioctl(2, TIOCGWINSZ, &size) == 0 && files > size.ws_row;
}

int final_status(const formatter_run& run) {
    bool failed_somewhere = run.any_failure || run.stdout_error != 0;
    if (run.rewriting) {
        return failed_somewhere ? FORMATTER_FAILED : FORMATTER_OK;
    }
    return failed_somewhere ? FORMATTER_TROUBLE : run.any_change ? FORMATTER_FAILED : FORMATTER_OK;
}

}  // namespace

int run_formatter(const file_ops& ops, const command_line& line) {
    formatter_run run;
    run.ops = &ops;
    run.options = &line;
    run.rewriting = !line.check && !line.diff;
    run.workers = line.jobs != 0 ? line.jobs : processors_available();
    run.streams = identify_streams(ops);
    run.started = std::chrono::steady_clock::now();

    file_list list = list_files(ops, line.operands);
    for (const std::string& error : list.errors) {
        put_text(&run, 2, error);
        run.any_failure = true;
    }
    run.total_files = list.files.size();
    pool_start(&run.cpu_pool, run.workers - 1);
    pool_start(&run.io_pool, IO_THREADS - 1);
    run.show_progress = worth_progress(ops, run.total_files);
    const std::size_t files_per_batch = batch_files();
    std::vector<file_work> batch;
    std::uint64_t batch_bytes = 0;
    for (std::size_t index = 0; index < list.files.size(); ++index) {
        file_work& work = batch.emplace_back();
        work.operand = std::move(list.files[index].name);
        work.file.known_regular = list.files[index].found_below;
        batch_bytes += list.files[index].size;
        if (batch.size() == files_per_batch || batch_bytes >= BATCH_BYTES ||
            index + 1 == list.files.size()) {
            process_batch(&run, batch);
            batch.clear();
            batch_bytes = 0;
        }
    }
    pool_stop(&run.cpu_pool);
    pool_stop(&run.io_pool);
    clear_progress(&run);
    report_stdout_failure(&run);
    return final_status(run);
}

int run_filter(const file_ops& ops, const command_line& line) {
    formatter_run run;
    run.ops = &ops;
    run.options = &line;
    run.rewriting = !line.check && !line.diff;
    file_text text;
    file_names names = names_for(STDIN_NAME);
    failure fault;
    if (int error = read_whole(ops, 0, 0, &text)) {
        fault = failed(step::read_source, error);
    } else if (unsigned long number = line_with_nul(text.view())) {
        fault = failed(step::nul_byte);
        fault.line = number;
    }
    if (fault) {
        // Standard output gets nothing, so that an editor keeps its text.
        put_text(&run, 2, formatter_message(fault, STDIN_NAME, names));
        return run.rewriting ? FORMATTER_FAILED : FORMATTER_TROUBLE;
    }
    std::string new_text;
    std::vector<line_fate> fates;
    indent_text(text.view(), line.bare_blank_lines, &new_text, line.diff ? &fates : nullptr);
    run.any_change = new_text != text.view();
    if (run.rewriting) {
        put_text(&run, 1, new_text);
    } else if (run.any_change) {
        put_text(&run, 1,
                 line.diff ? unified_diff(STDIN_NAME, fates) : STDIN_NAME + std::string("\n"));
    }
    report_stdout_failure(&run);
    return final_status(run);
}
