#include "runs/formatter/replace_batch.h"

#include <functional>
#include <map>
#include <string>
#include <utility>

namespace {

// Syncs each directory that holds an entry of the files at `stage` that `chosen` picks, once,
// side by side; gives the failures by directory.
std::map<std::string, int> sync_directories(formatter_run* run, std::vector<file_work>& batch,
                                            file_stage stage,
                                            const std::function<bool(const file_work&)>& chosen) {
    std::map<std::string, int> errors;
    for (const file_work& work : batch) {
        if (work.stage == stage && chosen(work)) {
            errors.emplace(parent_directory(work.file.names.src_name), 0);
        }
    }
    std::vector<std::pair<const std::string, int>*> directories;
    for (auto& entry : errors) {
        directories.push_back(&entry);
    }
    run->io_pool->run(directories.size(), [&](std::size_t index) {
        directories[index]->second = sync_directory(*run->ops, directories[index]->first.c_str());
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
    std::map<std::string, int> link_errors =
        sync_directories(run, batch, file_stage::linked, with_backup);
    for (file_work& work : batch) {
        if (work.stage == file_stage::linked && with_backup(work)) {
            if (int error = link_errors[parent_directory(work.file.names.src_name)]) {
                fail(&work, unlink_backup(ops, &work.file, error));
            }
        }
    }
    // E: each temporary renamed over its source.
    step_each(run->cpu_pool, batch, file_stage::linked, file_stage::replaced,
              [&](replacement* file) { return put_in_place(ops, file); });
    // F: the renames on the disk before the run says they are done.
    std::map<std::string, int> rename_errors =
        sync_directories(run, batch, file_stage::replaced, [](const file_work&) { return true; });
    for (file_work& work : batch) {
        if (work.stage == file_stage::replaced) {
            if (int error = rename_errors[parent_directory(work.file.names.src_name)]) {
                fail(&work, failed(step::sync_directory, error));
            }
        }
    }
}
