// The exclude patterns of settings files, matched against paths relative to the settings
// file's directory, as .gitignore patterns are: `*`, `?` and `[...]` within one component, `**`
// for any number of components, a trailing `/` for directories only, and a pattern without a
// `/` (but a trailing one) at any depth. No I/O.
#ifndef BRAXLE_RUNS_SETTINGS_GLOB_H_
#define BRAXLE_RUNS_SETTINGS_GLOB_H_

#include <string>
#include <string_view>

/// Whether `pattern` can be an exclude pattern; when it cannot, `why` says what is wrong.
bool glob_usable(std::string_view pattern, std::string* why);

/// Whether `pattern` names the entry `path` itself (a directory when `is_directory`). `path` is
/// relative: components separated by single slashes, with no "." or "..".
bool glob_matches(std::string_view pattern, std::string_view path, bool is_directory);

/// Whether `pattern` excludes the entry `path`: it names `path` or one of the directories
/// `path` lies in (an excluded directory excludes everything below it).
bool glob_excludes(std::string_view pattern, std::string_view path, bool is_directory);

#endif  // BRAXLE_RUNS_SETTINGS_GLOB_H_
