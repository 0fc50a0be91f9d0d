// The files of a formatter run, in order: file operands as given, directory operands walked.
#ifndef BRAXLE_RUNS_FORMATTER_FILE_LIST_H_
#define BRAXLE_RUNS_FORMATTER_FILE_LIST_H_

#include <sys/types.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "replace/failure.h"
#include "replace/file_ops.h"

/// A file to handle: its name, its size when it is known, and whether it was found in a
/// directory listing as a regular file (not a name given on the command line).
struct listed_file {
    std::string name;
    std::uint64_t size = 0;
    bool found_below = false;
};

/// A directory that could not be walked (or an operand whose name could not be held in memory).
struct unlisted_directory {
    std::string name;
    failure fault;
};

struct file_list {
    std::vector<listed_file> files;
    std::set<std::pair<dev_t, ino_t>> seen;  ///< files already listed, by identity
    std::vector<unlisted_directory> errors;  ///< what could not be listed
};

/// Lists the files `operands` stand for. A directory stands for every regular file below it
/// whose name ends in .c or .h, at any depth, in byte order of names within each directory;
/// entries whose names begin with a dot and symbolic links inside are left out. The same file
/// (another name, a hard link, a link to it) is listed once, under its first name.
file_list list_files(const file_ops& ops, const std::vector<std::string>& operands);

#endif  // BRAXLE_RUNS_FORMATTER_FILE_LIST_H_
