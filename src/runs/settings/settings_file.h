// Reading one settings file (.braxle) through the file-operations table. A settings file comes
// with the code, from whoever wrote the repository: it is read only when it is a regular file
// of its own (a symbolic link is never followed), and only up to SETTINGS_MAX_BYTES.
#ifndef BRAXLE_RUNS_SETTINGS_SETTINGS_FILE_H_
#define BRAXLE_RUNS_SETTINGS_SETTINGS_FILE_H_

#include <cstddef>
#include <string>

#include "replace/file_ops.h"
#include "runs/settings/settings_text.h"

/// The name of a settings file in its directory.
constexpr char SETTINGS_FILE_NAME[] = ".braxle";

/// The longest settings file read; a longer one is a problem.
constexpr std::size_t SETTINGS_MAX_BYTES = 1024 * 1024;

/// Reads the settings file at `path` into `values`. Gives false when there is no entry of that
/// name; true when there is, with `problem` set when it could not be read or used.
bool read_settings_file(const file_ops& ops, const std::string& path, settings_values* values,
                        settings_problem* problem);

#endif  // BRAXLE_RUNS_SETTINGS_SETTINGS_FILE_H_
