#include "runs/formatter/replace_batch.h"

#include <map>
#include <new>
#include <string>
#include <vector>

namespace {

// A directory that holds an entry of the batch's files, and its sync in the current step.
struct directory_sync {
    int fd = AT_FDCWD;    ///< the directory, open, for files found by walking a tree; else
    std::string name;     ///< the directory that holds the name a file was given by
    bool wanted = false;  ///< a file picked for the current step has an entry in it
    int error = 0;        ///< what its sync in the current step gave
};

// The directories of a batch's written files, each once, and which one each file is in. Made
// before step B, so that the syncs between the steps take no memory.
struct batch_directories {
    std::vector<directory_sync> directories;
    std::vector<std::size_t> of_file;  ///< by index in the batch; for written files only
};

batch_directories directories_of(std::span<file_work> batch) {
    batch_directories table;
    table.of_file.resize(batch.size());
    std::map<std::pair<int, std::string>, std::size_t> index_of;
    for (std::size_t file = 0; file < batch.size(); ++file) {
        if (batch[file].stage == file_stage::written) {
            const replacement& replaced = batch[file].file;
            std::pair<int, std::string> directory{replaced.dir_fd, std::string()};
            if (replaced.dir_fd == AT_FDCWD) {
                directory.second = parent_directory(replaced.names.src_name);
            }
            auto [found, added] = index_of.emplace(directory, table.directories.size());
            if (added) {
                table.directories.push_back({directory.first, directory.second});
            }
            table.of_file[file] = found->second;
        }
    }
    return table;
}

// The sync result of the directory that holds the entry of the batch's file `file`.
int sync_error(const batch_directories& table, std::size_t file) {
    return table.directories[table.of_file[file]].error;
}

// Syncs each directory that holds an entry of the files at `stage` that `chosen` picks, once,
// side by side on the I/O threads (each holds one descriptor at a time).
template <typename Chosen>
void sync_directories(formatter_run* run, std::span<file_work> batch, batch_directories* table,
                      file_stage stage, const Chosen& chosen) {
    for (directory_sync& directory : table->directories) {
        directory.wanted = false;
        directory.error = 0;
    }
    bool any_wanted = false;
    for (std::size_t file = 0; file < batch.size(); ++file) {
        if (batch[file].stage == stage && chosen(batch[file])) {
            table->directories[table->of_file[file]].wanted = true;
            any_wanted = true;
        }
    }
    if (!any_wanted) {
        return;  // no round for the I/O threads to wake up to
    }
    run->io_pool->run(table->directories.size(), [&](std::size_t index) {
        directory_sync& directory = table->directories[index];
        if (directory.wanted) {
            directory.error = directory.fd != AT_FDCWD
                                  ? sync_open_directory(*run->ops, directory.fd)
                                  : sync_directory(*run->ops, directory.name.c_str());
        }
    });
}

// Runs `step` on every file of `batch` at stage `from` on `pool`: a file whose step fails is
// `failed`, the others go to `to`.
template <typename Step>
void step_each(thread_pool* pool, std::span<file_work> batch, file_stage from, file_stage to,
               const Step& step) {
    pool->run(batch.size(), [&](std::size_t index) {
        file_work& work = batch[index];
        if (work.stage != from) {
            return;
        }
        if (run_failure fault = step(&work.file)) {
            fail(&work, fault);
        } else {
            work.stage = to;
        }
    });
}

// No memory for the batch's directories: every written file is left as it is, its temporary
// removed.
void give_up_written_files(const file_ops& ops, std::span<file_work> batch) {
    for (file_work& work : batch) {
        if (work.stage == file_stage::written) {
            discard_temporary(ops, &work.file);
            release_source(ops, &work.file);
            fail(&work, failed(run_step::out_of_memory));
        }
    }
}

}  // namespace

void replace_batch(formatter_run* run, std::span<file_work> batch) {
    const file_ops& ops = *run->ops;
    batch_directories table;
    try {
        table = directories_of(batch);
    } catch (const std::bad_alloc&) {
        give_up_written_files(ops, batch);
        return;
    }
    // B: each temporary durable.
    step_each(run->io_pool, batch, file_stage::written, file_stage::durable,
              [&](replacement* file) { return make_temporary_durable(ops, file); });
    // C: each source checked unchanged, its old text linked to FILE.bak.
    step_each(run->io_pool, batch, file_stage::durable, file_stage::linked,
              [&](replacement* file) { return link_backup(ops, file); });
    // D: the backup names on the disk before any rename.
    auto with_backup = [](const file_work& work) { return work.file.backup_linked; };
    sync_directories(run, batch, &table, file_stage::linked, with_backup);
    for (std::size_t file = 0; file < batch.size(); ++file) {
        file_work& work = batch[file];
        if (work.stage == file_stage::linked && with_backup(work)) {
            if (int error = sync_error(table, file)) {
                fail(&work, unlink_backup(ops, &work.file, error));
            }
        }
    }
    // E: each temporary renamed over its source.
    step_each(run->io_pool, batch, file_stage::linked, file_stage::replaced,
              [&](replacement* file) { return put_in_place(ops, file); });
    // F: the renames on the disk before the run says they are done.
    sync_directories(run, batch, &table, file_stage::replaced,
                     [](const file_work&) { return true; });
    for (std::size_t file = 0; file < batch.size(); ++file) {
        file_work& work = batch[file];
        if (work.stage == file_stage::replaced) {
            if (int error = sync_error(table, file)) {
                fail(&work, failed(step::sync_directory, error));
            }
        }
    }
}
