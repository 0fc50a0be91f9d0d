#include "runs/formatter/file_list.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <new>

namespace {

bool is_source_name(const std::string& name) {
    auto ends_with = [&](const char* suffix) {
        std::size_t length = std::char_traits<char>::length(suffix);
        return name.size() > length && name.compare(name.size() - length, length, suffix) == 0;
    };
    return ends_with(".c") || ends_with(".h");
}

// Adds a file named on the command line unless the same file is listed already.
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

// Adds the files below `directory`. A file found there is known by the directory's device and
// the entry's inode number, with no look at the file itself: a tree of many files costs one
// call per directory, not per file.
void add_tree(const file_ops& ops, file_list* list, const std::string& directory) {
    std::vector<directory_entry> entries;
    struct stat directory_info;
    if (ops.stat(directory.c_str(), &directory_info) != 0 ||
        ops.list_directory(directory.c_str(), &entries) != 0) {
        list->errors.push_back({directory, failed(step::read_directory, errno)});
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

}  // namespace

file_list list_files(const file_ops& ops, const std::vector<std::string>& operands) {
    file_list list;
    for (const std::string& operand : operands) {
        struct stat info;
        bool tree =
            !operand.empty() && ops.stat(operand.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        try {
            if (tree) {
                add_tree(ops, &list, operand);
            } else {
                add_file(ops, &list, operand);
            }
        } catch (const std::bad_alloc&) {
            // The names could not all be held: the files listed so far are handled, and the
            // operand is reported as not wholly listed.
            list.errors.push_back({operand, tree ? failed(step::read_directory, ENOMEM)
                                                 : failed(step::out_of_memory)});
        }
    }
    return list;
}
