#include "runs/walk/file_list.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <new>

namespace {

constexpr int DIRECTORY_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

bool is_source_name(const std::string& name) {
    auto ends_with = [&](const char* suffix) {
        std::size_t length = std::char_traits<char>::length(suffix);
        return name.size() > length && name.compare(name.size() - length, length, suffix) == 0;
    };
    return ends_with(".c") || ends_with(".h");
}

// Whether an entry with `verdict` is to be handled; one that a settings file excludes is noted,
// one that a bad settings file was to decide about is left out without a word (the settings
// file is said once).
bool wanted(file_list* list, const settings_verdict& verdict, const std::string& name) {
    if (verdict.excluded_by != nullptr) {
        list->skipped.push_back({name, verdict.excluded_by, verdict.pattern->line});
        return false;
    }
    return verdict.blocked_by == nullptr;
}

// Adds a file named on the command line unless the same file is listed already or its settings
// leave it out. A name that cannot be seen is judged by its directory's settings too, and fails
// when it is opened.
void add_file(const file_ops& ops, file_list* list, settings_cache* settings,
              const std::string& name) {
    listed_file file;
    file.name = name;
    file.settings = &settings->command_line;
    struct stat info;
    const bool exists = ops.stat(name.c_str(), &info) == 0;
    if (exists) {
        if (!list->seen.insert({info.st_dev, info.st_ino}).second) {
            return;
        }
        file.size = static_cast<std::uint64_t>(info.st_size);
    }
    std::string path;
    if (int error = resolve_path(ops, name, &path)) {
        if (exists) {
            file.refusal = failed(run_step::find_settings, error);
        }
    } else {
        settings_verdict verdict = settings_for(settings, path, false);
        if (!wanted(list, verdict, name)) {
            return;
        }
        file.settings = verdict.effective;
    }
    list->files.push_back(std::move(file));
}

void add_tree(const file_ops& ops, file_list* list, settings_cache* settings, int parent_fd,
              std::size_t parent, const std::string& entry, const std::string& path,
              const std::string& real_path);

// Adds the files listed in the open directory `fd`, walked directory `index`. A file found
// there is known by the directory's device and the entry's inode number, with no look at the
// file itself: a tree of many files costs a few calls per directory, not per file.
void add_entries(const file_ops& ops, file_list* list, settings_cache* settings, int fd,
                 std::size_t index) {
    std::vector<directory_entry> entries;
    const std::string path = list->directories[index].path;
    if (ops.list_directory(fd, &entries) != 0) {
        list->errors.push_back({path, failed(run_step::read_directory, errno)});
        return;
    }
    std::sort(entries.begin(), entries.end(),
              [](const directory_entry& a, const directory_entry& b) { return a.name < b.name; });
    const std::string prefix = path.back() == '/' ? path : path + "/";
    const dev_t device = list->directories[index].device;
    const std::string real_path = list->directories[index].real_path;
    const std::string real_prefix = real_path == "/" ? real_path : real_path + "/";
    for (const directory_entry& entry : entries) {
        if (entry.name[0] == '.') {
            continue;
        }
        if (entry.kind == directory_entry::directory) {
            const std::string real_entry = real_prefix + entry.name;
            if (wanted(list, settings_for(settings, real_entry, true), prefix + entry.name)) {
                add_tree(ops, list, settings, fd, index, entry.name, prefix + entry.name,
                         real_entry);
            }
        } else if (entry.kind == directory_entry::regular && is_source_name(entry.name) &&
                   list->seen.insert({device, entry.inode}).second) {
            settings_verdict verdict = settings_for(settings, real_prefix + entry.name, false);
            if (!wanted(list, verdict, prefix + entry.name)) {
                continue;
            }
            listed_file file;
            file.name = prefix + entry.name;
            file.directory = index;
            file.entry = entry.name;
            file.settings = verdict.effective;
            list->files.push_back(std::move(file));
        }
    }
}

// Walks the directory `entry` of the open directory `parent_fd` (walked directory `parent`),
// or the operand `entry` itself when `parent` is NOT_WALKED. Below the operand, a directory is
// opened only where it is one, never through a symbolic link.
void add_tree(const file_ops& ops, file_list* list, settings_cache* settings, int parent_fd,
              std::size_t parent, const std::string& entry, const std::string& path,
              const std::string& real_path) {
    int fd = parent == NOT_WALKED
                 ? ops.openat(AT_FDCWD, entry.c_str(), DIRECTORY_FLAGS, 0)
                 : ops.openat(parent_fd, entry.c_str(), DIRECTORY_FLAGS | O_NOFOLLOW, 0);
    struct stat info;
    if (fd < 0 || ops.fstat(fd, &info) != 0) {
        list->errors.push_back({path, failed(run_step::read_directory, errno)});
        if (fd >= 0) {
            ops.close(fd);
        }
        return;
    }
    try {
        list->directories.push_back({parent, entry, path, real_path, info.st_dev, info.st_ino});
        add_entries(ops, list, settings, fd, list->directories.size() - 1);
    } catch (const std::bad_alloc&) {
        ops.close(fd);  // every directory open on the way down is closed as the walk gives up
        throw;
    }
    ops.close(fd);
}

// The name `path` stands for, spelt one way: its directory resolved to an absolute path with
// every link followed, then its last entry. A symbolic link named directly stands for what it
// leads to.
std::string canonical_name(const file_ops& ops, const listed_file& file,
                           std::map<std::string, std::string>* resolved_directories) {
    std::string name = file.name;
    struct stat entry;
    std::string target;
    if (file.directory == NOT_WALKED && ops.lstat(name.c_str(), &entry) == 0 &&
        S_ISLNK(entry.st_mode) && ops.realpath(name.c_str(), &target) == 0) {
        name = target;
    }
    std::string directory = parent_directory(name);
    std::string last = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
    auto found = resolved_directories->find(directory);
    if (found == resolved_directories->end()) {
        std::string resolved;
        if (ops.realpath(directory.c_str(), &resolved) != 0) {
            resolved = directory;
        }
        found = resolved_directories->emplace(directory, resolved).first;
    }
    return found->second + "/" + last;
}

// Walks the directory operand `operand` unless its settings leave it out.
void add_operand_tree(const file_ops& ops, file_list* list, settings_cache* settings,
                      const std::string& operand) {
    std::string real_path;
    if (ops.realpath(operand.c_str(), &real_path) != 0) {
        list->errors.push_back({operand, failed(run_step::find_settings, errno)});
        return;
    }
    if (wanted(list, settings_for(settings, real_path, true), operand)) {
        add_tree(ops, list, settings, AT_FDCWD, NOT_WALKED, operand, operand, real_path);
    }
}

}  // namespace

file_list list_files(const file_ops& ops, const std::vector<std::string>& operands,
                     settings_cache* settings) {
    file_list list;
    for (const std::string& operand : operands) {
        struct stat info;
        bool tree =
            !operand.empty() && ops.stat(operand.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        try {
            if (tree) {
                add_operand_tree(ops, &list, settings, operand);
            } else {
                add_file(ops, &list, settings, operand);
            }
        } catch (const std::bad_alloc&) {
            // The names could not all be held: the files listed so far are handled, and the
            // operand is reported as not wholly listed.
            list.errors.push_back({operand, tree ? failed(run_step::read_directory, ENOMEM)
                                                 : failed(run_step::out_of_memory)});
        }
    }
    return list;
}

void refuse_name_clashes(const file_ops& ops, file_list* list) {
    std::map<std::string, std::string> resolved_directories;
    std::vector<std::string> canonical;
    std::set<std::string> sources;
    for (const listed_file& file : list->files) {
        canonical.push_back(canonical_name(ops, file, &resolved_directories));
        sources.insert(canonical.back());
    }
    for (std::size_t index = 0; index < list->files.size(); ++index) {
        if (sources.count(canonical[index] + ".tmp") != 0) {
            list->files[index].refusal = failed(run_step::temporary_is_operand);
        } else if (list->files[index].settings->backup &&
                   sources.count(canonical[index] + ".bak") != 0) {
            list->files[index].refusal = failed(run_step::backup_is_operand);
        }
    }
}

run_failure open_walked_directory(const file_ops& ops, const file_list& list, std::size_t index,
                                  open_directories* open, int* fd) {
    auto known = open->fds.find(index);
    if (known != open->fds.end()) {
        *fd = known->second.first;
        return known->second.second;
    }
    const walked_directory& directory = list.directories[index];
    run_failure fault;
    int parent_fd = AT_FDCWD;
    if (directory.parent != NOT_WALKED) {
        fault = open_walked_directory(ops, list, directory.parent, open, &parent_fd);
    }
    *fd = -1;
    struct stat info;
    if (!fault) {
        int flags = DIRECTORY_FLAGS | (directory.parent == NOT_WALKED ? 0 : O_NOFOLLOW);
        *fd = ops.openat(parent_fd, directory.entry.c_str(), flags, 0);
        if (*fd < 0) {
            // Gone, or a link or file in its place: the tree changed under the run.
            bool moved = errno == ENOENT || errno == ELOOP || errno == ENOTDIR;
            fault = moved ? failed(step::source_changed) : failed(step::open_source, errno);
        } else if (ops.fstat(*fd, &info) != 0 || info.st_dev != directory.device ||
                   info.st_ino != directory.inode) {
            ops.close(*fd);
            *fd = -1;
            fault = failed(step::source_changed);
        }
    }
    open->fds[index] = {*fd, fault};
    return fault;
}

void close_directories(const file_ops& ops, open_directories* open) {
    for (const auto& [index, opened] : open->fds) {
        if (opened.first >= 0) {
            ops.close(opened.first);
        }
    }
    open->fds.clear();
}
