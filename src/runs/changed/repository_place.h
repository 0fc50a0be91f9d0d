// Where a work tree is, where the current directory is, and names between the two: git names
// files from the top of the work tree, the user from the current directory, which may lie
// outside the work tree (GIT_DIR and GIT_WORK_TREE, core.worktree). Paths are joined as paths and
// compared after the normalisation git applies; no I/O.
#ifndef BRAXLE_RUNS_CHANGED_REPOSITORY_PLACE_H_
#define BRAXLE_RUNS_CHANGED_REPOSITORY_PLACE_H_

#include <string>
#include <string_view>

/// The top of the work tree and the current directory, both absolute with every link resolved.
struct repository_place {
    std::string top;
    std::string here;
};

/// `path` (absolute) with "." and empty components left out and each ".." taking away the
/// component before it, as git reads the names it is given.
std::string normal_path(std::string_view path);

/// `name` joined to the directory `directory` as a path: one "/" between them, never glued; an
/// absolute `name` as it is.
std::string joined(const std::string& directory, std::string_view name);

/// Whether the absolute `path` lies at or below the absolute directory `base`; `relative` gets
/// the rest of it (empty for `base` itself).
bool below(const std::string& base, const std::string& path, std::string* relative);

/// Whether the current directory lies in the work tree.
bool here_in_work_tree(const repository_place& place);

/// `name`, from the top of the work tree, as the user names it from the current directory:
/// relative to it when it lies in the work tree, else the absolute path.
std::string name_from_here(const repository_place& place, const std::string& name);

/// The user's `operand` (named from the current directory) as an absolute path, read as git
/// reads it: "." and ".." taken away, doubled slashes made one.
std::string operand_path(const repository_place& place, const std::string& operand);

#endif  // BRAXLE_RUNS_CHANGED_REPOSITORY_PLACE_H_
