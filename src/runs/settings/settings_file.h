// Reading one settings file (.braxle) through the file-operations table. A settings file comes
// with the code, from whoever wrote the repository: it is read only when it is a regular file
// of its own (a symbolic link is never followed), and only up to SETTINGS_MAX_BYTES.
#ifndef BRAXLE_RUNS_SETTINGS_SETTINGS_FILE_H_
#define BRAXLE_RUNS_SETTINGS_SETTINGS_FILE_H_

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "replace/file_ops.h"
#include "runs/settings/settings_text.h"

/// The name of a settings file in its directory.
constexpr char SETTINGS_FILE_NAME[] = ".braxle";

/// The longest settings file read; a longer one is a problem.
constexpr std::size_t SETTINGS_MAX_BYTES = 1024 * 1024;

/// The environment variable that names the directories whose settings files are used whoever
/// owns them: absolute paths separated by ':', each standing for itself and every directory
/// below it, or '*' for every directory.
constexpr char TRUSTED_SETTINGS_VARIABLE[] = "BRAXLE_TRUSTED_SETTINGS";

/// Whose settings files a run obeys. A settings file can change what a run does to every file
/// below it, so one that another user could have put in a shared directory above the project
/// (a world-writable /tmp, a shared checkout) is passed over, as git passes over a repository
/// that another user owns: only the user's own and root's are used, and those in directories
/// the user named as trusted.
struct settings_trust {
    uid_t user = 0;                   ///< the effective user of the run
    bool everyone = false;            ///< '*': every owner is trusted
    std::vector<std::string> places;  ///< trusted directories, absolute, without a last '/'
};

/// The trust of this process: its effective user and `trusted` (the value of
/// TRUSTED_SETTINGS_VARIABLE, or null), whose directories are resolved through `ops`.
settings_trust trust_of(const file_ops& ops, uid_t user, const char* trusted);

/// Whether a settings file in `directory` (absolute, links resolved) owned by `owner` is used.
bool trusted_owner(const settings_trust& trust, uid_t owner, const std::string& directory);

/// What read_settings_file found.
enum class settings_found {
    none,     ///< no entry of that name
    read,     ///< an entry, read into `values` or with `problem` set
    foreign,  ///< an entry that belongs to a user who is not trusted: not read, not used
};

/// Reads the settings file at `path` (in the directory `directory`) into `values`, unless it
/// belongs to a user `trust` does not trust (its owner goes in `owner`).
settings_found read_settings_file(const file_ops& ops, const std::string& directory,
                                  const std::string& path, const settings_trust& trust,
                                  settings_values* values, settings_problem* problem, uid_t* owner);

#endif  // BRAXLE_RUNS_SETTINGS_SETTINGS_FILE_H_
