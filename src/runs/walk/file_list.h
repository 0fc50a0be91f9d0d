// The files of a formatter run, in order: file operands as given, directory operands walked.
#ifndef BRAXLE_RUNS_WALK_FILE_LIST_H_
#define BRAXLE_RUNS_WALK_FILE_LIST_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "replace/file_ops.h"
#include "runs/run_failure.h"
#include "runs/settings/settings_lookup.h"

/// No directory: a file named on the command line.
constexpr std::size_t NOT_WALKED = static_cast<std::size_t>(-1);

/// A directory met in a walk: the operand itself, or an entry of another walked directory. Its
/// identity is kept so that opening it again later, entry by entry and never through a link,
/// can tell whether it was swapped meanwhile.
struct walked_directory {
    std::size_t parent = NOT_WALKED;  ///< NOT_WALKED for the operand
    std::string entry;                ///< its name in the parent; the operand as given for a root
    std::string path;                 ///< for messages
    std::string real_path;            ///< absolute, every link resolved: where its settings are
    dev_t device = 0;
    ino_t inode = 0;
};

/// A file to handle.
struct listed_file {
    std::string name;                    ///< as given, or the directory's path and the entry's name
    std::uint64_t size = 0;              ///< when known
    std::size_t directory = NOT_WALKED;  ///< where a walk found it
    std::string entry;                   ///< its name in that directory
    run_failure refusal;                 ///< why it is refused before it is opened, if it is
    const file_settings* settings = nullptr;  ///< the options it is handled with (in the cache)
};

/// A file or directory left alone because a settings file excludes it (said with -v).
struct skipped_entry {
    std::string name;
    const loaded_settings* excluded_by = nullptr;
    unsigned long line = 0;
};

/// A directory that could not be walked (or an operand whose name could not be held in memory).
struct unlisted_directory {
    std::string name;
    run_failure fault;
};

/// The files of a run, the directories walked to find them, and what could not be walked.
struct file_list {
    std::vector<listed_file> files;
    std::vector<walked_directory> directories;
    std::set<std::pair<dev_t, ino_t>> seen;  ///< files already listed, by identity
    std::vector<unlisted_directory> errors;  ///< what could not be listed
    std::vector<skipped_entry> skipped;      ///< what settings files exclude, in order
};

/// Lists the files `operands` stand for. A directory stands for every regular file below it
/// whose name ends in .c or .h, at any depth, in byte order of names within each directory;
/// entries whose names begin with a dot, and symbolic links, FIFOs, devices and sockets inside,
/// are left out. The same file
/// (another name, a hard link, a link to it) is listed once, under its first name. Each file
/// gets its options from `settings`; what a settings file excludes is left out, and so is
/// every file a bad settings file governs (the cache keeps the bad ones, to be said once).
file_list list_files(const file_ops& ops, const std::vector<std::string>& operands,
                     settings_cache* settings);

/// Refuses every file whose temporary name (or, when it keeps a backup, backup name) is also the
/// name of a listed file, however either is spelt: replacing or removing that name would take a
/// source from under the run.
void refuse_name_clashes(const file_ops& ops, file_list* list);

/// Directories of a walk opened again for a batch, entry by entry from the operand, each
/// checked to be the directory the walk saw.
struct open_directories {
    /// By index in file_list::directories: the descriptor, or -1 and why it could not be had.
    std::map<std::size_t, std::pair<int, run_failure>> fds;
};

/// Puts in `fd` the open descriptor of walked directory `index`. Fails with source_changed
/// when it, or a directory above it, is no longer the directory the walk saw (a link or another
/// directory put in its place).
run_failure open_walked_directory(const file_ops& ops, const file_list& list, std::size_t index,
                                  open_directories* open, int* fd);

/// Closes every directory of `open`.
void close_directories(const file_ops& ops, open_directories* open);

#endif  // BRAXLE_RUNS_WALK_FILE_LIST_H_
