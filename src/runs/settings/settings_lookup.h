// Which settings file governs each file of a run, and what it makes of it: the nearest .braxle
// in the file's directory or above wins, whole (settings files are never merged), and options
// given on the command line win over it. Each directory is looked at once, whatever the number
// of files in it; the settings files read are kept for the whole run.
//
// Whether a directory is excluded is decided by the settings file that governs the directory
// holding it, so that a project can exclude a directory that brings a .braxle of its own; an
// excluded directory excludes everything below it. A bad settings file decides nothing: every
// file it governs is left alone, and the directories below it are looked into (for the files
// that a settings file of their own governs).
#ifndef BRAXLE_RUNS_SETTINGS_SETTINGS_LOOKUP_H_
#define BRAXLE_RUNS_SETTINGS_SETTINGS_LOOKUP_H_

#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "replace/file_ops.h"
#include "runs/run_options.h"
#include "runs/settings/settings_file.h"
#include "runs/settings/settings_text.h"

/// A settings file the run has read.
struct loaded_settings {
    std::string directory;  ///< its directory, absolute, every link resolved
    std::string name;       ///< for messages: relative to the working directory when below it
    settings_values values;
    settings_problem problem;  ///< a file with a problem decides nothing
    file_settings effective;   ///< the options for the files it governs, the command line's first
};

/// A settings file passed over because a user the run does not trust owns it: it changes
/// nothing, and is said once when it would have governed a file the run handles.
struct foreign_settings {
    std::string name;  ///< as loaded_settings::name
    std::string directory;
    uid_t owner = 0;
};

/// What the run knows of one directory, by its absolute path with every link resolved.
struct directory_settings {
    /// The directory itself is excluded (by `excluded_by`, pattern `pattern`), and so is
    /// everything below it.
    const loaded_settings* excluded_by = nullptr;
    const exclude_pattern* pattern = nullptr;
    /// The nearest settings file for the files in it (unknown when it is excluded).
    const loaded_settings* nearest = nullptr;
    /// A settings file passed over that is nearer than `nearest`: it would govern the files in
    /// it if its owner were trusted.
    const foreign_settings* passed_over = nullptr;
};

/// The settings files of a run, read as they are needed.
struct settings_cache {
    const file_ops* ops = nullptr;
    const run_options* options = nullptr;
    std::string working_directory;      ///< absolute, links resolved; empty when unknown
    file_settings command_line;         ///< for files that no settings file governs
    std::deque<loaded_settings> files;  ///< never moved: the run points into it
    std::unordered_map<std::string, directory_settings> directories;
    /// Settings files with a problem that govern a file asked about, in the order met: each is
    /// said once.
    std::vector<const loaded_settings*> bad;
    settings_trust trust;                  ///< whose settings files are used
    std::deque<foreign_settings> foreign;  ///< never moved: the run points into it
    /// Settings files passed over that would have governed a file asked about, in the order
    /// met: each is said once.
    std::vector<const foreign_settings*> passed_over;
    std::size_t passed_over_said = 0;  ///< how many of `passed_over` have been said
};

/// The messages, not yet said, about settings files passed over that would have governed a file
/// asked about since the last call: each is said once in a run. They change no status.
std::string take_passed_over_messages(settings_cache* cache);

/// Starts `cache` for a run with `options`, its calls made through `ops`.
void settings_start(settings_cache* cache, const file_ops& ops, const run_options& options);

/// What the settings make of one file or directory.
struct settings_verdict {
    const loaded_settings* governing = nullptr;    ///< the nearest settings file, if any
    const file_settings* effective = nullptr;      ///< the options to handle it with
    const loaded_settings* excluded_by = nullptr;  ///< when excluded
    const exclude_pattern* pattern = nullptr;
    const loaded_settings* blocked_by = nullptr;  ///< a file governed by a bad settings file
};

/// The verdict on the entry at `path` (absolute, every link resolved), a directory when
/// `is_directory`. A file governed by a settings file with a problem adds it to `cache->bad`.
settings_verdict settings_for(settings_cache* cache, const std::string& path, bool is_directory);

/// Adds `foreign` to `cache->passed_over` unless it is there.
void note_passed_over(settings_cache* cache, const foreign_settings* foreign);

/// Adds `bad` to `cache->bad` unless it is there.
void note_bad_settings(settings_cache* cache, const loaded_settings* bad);

/// What is known of the directory at `path` (absolute, every link resolved) and of the files
/// in it, worked out now where it is not yet.
const directory_settings& settings_in_directory(settings_cache* cache, const std::string& path);

/// The absolute path of `name` with every link resolved, or, for a name that does not exist
/// (yet), of its directory followed by its last component. Gives 0 or an errno value.
int resolve_path(const file_ops& ops, const std::string& name, std::string* path);

#endif  // BRAXLE_RUNS_SETTINGS_SETTINGS_LOOKUP_H_
