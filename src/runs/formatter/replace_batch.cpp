#include "runs/formatter/replace_batch.h"

#include <functional>
#include <map>
#include <string>
#include <utility>

namespace {

// The directory a file's entries are in: its open descriptor, or the path of the directory
// that holds the name it was given by.
std::pair<int, std::string> directory_of(const file_work& work) {
    if (work.file.dir_fd != AT_FDCWD) {
        return {work.file.dir_fd, std::string()};
    }
    return {AT_FDCWD, parent_directory(work.file.names.src_name)};
}

using directory_errors = std::map<std::pair<int, std::string>, int>;

// Syncs each directory that holds an entry of the files at `stage` that `chosen` picks, once,
// side by side; gives the failures by directory.
directory_errors sync_directories(formatter_run* run, std::vector<file_work>& batch,
                                  file_stage stage,
                                  const std::function<bool(const file_work&)>& chosen) {
    directory_errors errors;
    for (const file_work& work : batch) {
        if (work.stage == stage && chosen(work)) {
            errors.emplace(directory_of(work), 0);
        }
    }
    std::vector<directory_errors::value_type*> directories;
    for (auto& entry : errors) {
        directories.push_back(&entry);
    }
    run->io_pool->run(directories.size(), [&](std::size_t index) {
        const auto& [fd, path] = directories[index]->first;
        directories[index]->second = fd != AT_FDCWD ? sync_open_directory(*run->ops, fd)
                                                    : sync_directory(*run->ops, path.c_str());
    });
    return errors;
}

// Runs `step` on every file of `batch` at stage `from` on `pool`: a file whose step fails is
// `failed`, the others go to `to`.
void step_each(thread_pool* pool, std::vector<file_work>& batch, file_stage from, file_stage to,
               const std::function<failure(replacement*)>& step) {
    pool->run(batch.size(), [&](std::size_t index) {
        file_work& work = batch[index];
        if (work.stage != from) {
            return;
        }
        if (failure fault = step(&work.file)) {
            fail(&work, fault);
        } else {
            work.stage = to;
        }
    });
}

}  // namespace

void replace_batch(formatter_run* run, std::vector<file_work>& batch) {
    const file_ops& ops = *run->ops;
    // B: each temporary durable.
    step_each(run->io_pool, batch, file_stage::written, file_stage::durable,
              [&](replacement* file) { return make_temporary_durable(ops, file); });
    // C: each source checked unchanged, its old text linked to FILE.bak.
    step_each(run->cpu_pool, batch, file_stage::durable, file_stage::linked,
              [&](replacement* file) { return link_backup(ops, file); });
    // D: the backup names on the disk before any rename.
    auto with_backup = [](const file_work& work) { return work.file.backup_linked; };
    directory_errors link_errors = sync_directories(run, batch, file_stage::linked, with_backup);
    for (file_work& work : batch) {
        if (work.stage == file_stage::linked && with_backup(work)) {
            if (int error = link_errors[directory_of(work)]) {
                fail(&work, unlink_backup(ops, &work.file, error));
            }
        }
    }
    // E: each temporary renamed over its source.
    step_each(run->cpu_pool, batch, file_stage::linked, file_stage::replaced,
              [&](replacement* file) { return put_in_place(ops, file); });
    // F: the renames on the disk before the run says they are done.
    directory_errors rename_errors =
        sync_directories(run, batch, file_stage::replaced, [](const file_work&) { return true; });
    for (file_work& work : batch) {
        if (work.stage == file_stage::replaced) {
            if (int error = rename_errors[directory_of(work)]) {
                fail(&work, failed(step::sync_directory, error));
            }
        }
    }
}
