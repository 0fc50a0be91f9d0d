#include "runs/settings/settings_lookup.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "runs/messages.h"
#include "runs/settings/glob.h"
#include "runs/settings/settings_file.h"

namespace {

// The directory that holds the absolute path `path`, which is not "/".
std::string parent_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string child_path(const std::string& directory, const std::string& name) {
    return directory == "/" ? "/" + name : directory + "/" + name;
}

// `path` relative to `directory`, which holds it at some depth.
std::string_view relative_to(const std::string& directory, const std::string& path) {
    return std::string_view(path).substr(directory == "/" ? 1 : directory.size() + 1);
}

std::string display_name(const settings_cache& cache, const std::string& directory) {
    const std::string& here = cache.working_directory;
    if (!here.empty()) {
        if (directory == here) {
            return SETTINGS_FILE_NAME;
        }
        const std::string prefix = here == "/" ? here : here + "/";
        if (directory.compare(0, prefix.size(), prefix) == 0) {
            return directory.substr(prefix.size()) + "/" + SETTINGS_FILE_NAME;
        }
    }
    return child_path(directory, SETTINGS_FILE_NAME);
}

// The settings for the files `values` govern (none: no settings file): the command line's where
// it gave them, else the settings file's, else the defaults.
file_settings effective_settings(const run_options& options, const settings_values* values) {
    if (values == nullptr) {
        return options.settings;
    }
    per_setting<bool> from_file{};
    for (std::size_t index = 0; index < SETTING_COUNT; ++index) {
        from_file[index] = values->lines[index] != 0 && !options.given[index];
    }
    return settings_over(options.settings, values->values, from_file);
}

// The settings file of `directory`, read now; nullptr when it has none, or one that is passed
// over (then in `foreign`).
const loaded_settings* load(settings_cache* cache, const std::string& directory,
                            const foreign_settings** foreign) {
    settings_values values;
    settings_problem problem;
    uid_t owner = 0;
    switch (read_settings_file(*cache->ops, directory, child_path(directory, SETTINGS_FILE_NAME),
                               cache->trust, &values, &problem, &owner)) {
        case settings_found::none:
            return nullptr;
        case settings_found::foreign:
            *foreign = &cache->foreign.emplace_back(
                foreign_settings{display_name(*cache, directory), directory, owner});
            return nullptr;  // as if it were not there: the one above, if any, governs
        case settings_found::read:
            break;
    }
    loaded_settings& loaded = cache->files.emplace_back();
    loaded.directory = directory;
    loaded.name = display_name(*cache, directory);
    loaded.values = std::move(values);
    loaded.problem = std::move(problem);
    loaded.effective = effective_settings(*cache->options, &loaded.values);
    return &loaded;
}

// The verdict on the entry `path` from what is known of the directory `holder` that holds it.
settings_verdict judge(const directory_settings& holder, const std::string& path, bool is_directory,
                       const file_settings* command_line) {
    settings_verdict verdict;
    if (holder.excluded_by != nullptr) {
        verdict.excluded_by = holder.excluded_by;
        verdict.pattern = holder.pattern;
        return verdict;
    }
    const loaded_settings* nearest = holder.nearest;
    verdict.governing = nearest;
    if (nearest == nullptr) {
        verdict.effective = command_line;
        return verdict;
    }
    if (nearest->problem) {
        // A bad settings file decides nothing: the files it governs are left alone, but a
        // directory below it may have a settings file of its own.
        if (!is_directory) {
            verdict.blocked_by = nearest;
        }
        return verdict;
    }
    // The directories between the settings file and `path` were judged on the way down: only
    // `path` itself is left to match.
    const std::string_view relative = relative_to(nearest->directory, path);
    for (const exclude_pattern& exclude : nearest->values.excludes) {
        if (glob_matches(exclude.pattern, relative, is_directory)) {
            verdict.excluded_by = nearest;
            verdict.pattern = &exclude;
            return verdict;
        }
    }
    verdict.effective = &nearest->effective;
    return verdict;
}

// What is known of the directory `path`, worked out from the nearest directory above it that is
// known (or from the root) down, each directory once.
const directory_settings& directory_info(settings_cache* cache, const std::string& path) {
    auto known = cache->directories.find(path);
    if (known != cache->directories.end()) {
        return known->second;
    }
    std::vector<std::string> unknown{path};
    while (unknown.back() != "/") {
        std::string parent = parent_of(unknown.back());
        if (cache->directories.count(parent) != 0) {
            break;
        }
        unknown.push_back(std::move(parent));
    }
    for (auto directory = unknown.rbegin(); directory != unknown.rend(); ++directory) {
        directory_settings info;
        if (*directory == "/") {
            info.nearest = load(cache, *directory, &info.passed_over);
        } else {
            // Node-based: the holder stays where it is as entries are added.
            const directory_settings& holder = cache->directories.at(parent_of(*directory));
            settings_verdict verdict = judge(holder, *directory, true, &cache->command_line);
            info.excluded_by = verdict.excluded_by;
            info.pattern = verdict.pattern;
            if (info.excluded_by == nullptr) {
                const foreign_settings* foreign = nullptr;
                const loaded_settings* own = load(cache, *directory, &foreign);
                info.nearest = own != nullptr ? own : holder.nearest;
                info.passed_over =
                    foreign != nullptr ? foreign : (own != nullptr ? nullptr : holder.passed_over);
            }
        }
        cache->directories.emplace(*directory, info);
    }
    return cache->directories.at(path);
}

}  // namespace

void settings_start(settings_cache* cache, const file_ops& ops, const run_options& options) {
    cache->ops = &ops;
    cache->trust = trust_of(ops, geteuid(), std::getenv(TRUSTED_SETTINGS_VARIABLE));
    cache->options = &options;
    cache->command_line = effective_settings(options, nullptr);
    if (ops.realpath(".", &cache->working_directory) != 0) {
        cache->working_directory.clear();  // names are given whole
    }
}

settings_verdict settings_for(settings_cache* cache, const std::string& path, bool is_directory) {
    if (path.empty() || path[0] != '/') {
        settings_verdict verdict;  // never asked for: every path here is resolved
        verdict.effective = &cache->command_line;
        return verdict;
    }
    if (path == "/") {
        const directory_settings& root = directory_info(cache, path);
        settings_verdict verdict;
        verdict.governing = root.nearest;
        verdict.effective =
            root.nearest != nullptr ? &root.nearest->effective : &cache->command_line;
        return verdict;
    }
    const directory_settings& holder = directory_info(cache, parent_of(path));
    settings_verdict verdict = judge(holder, path, is_directory, &cache->command_line);
    if (verdict.blocked_by != nullptr) {
        note_bad_settings(cache, verdict.blocked_by);
    }
    if (holder.excluded_by == nullptr && holder.passed_over != nullptr) {
        note_passed_over(cache, holder.passed_over);
    }
    return verdict;
}

void note_passed_over(settings_cache* cache, const foreign_settings* foreign) {
    if (std::find(cache->passed_over.begin(), cache->passed_over.end(), foreign) ==
        cache->passed_over.end()) {
        cache->passed_over.push_back(foreign);
    }
}

std::string take_passed_over_messages(settings_cache* cache) {
    std::string text;
    for (; cache->passed_over_said < cache->passed_over.size(); ++cache->passed_over_said) {
        const foreign_settings& foreign = *cache->passed_over[cache->passed_over_said];
        text += passed_over_message(foreign.name, foreign.directory, foreign.owner);
    }
    return text;
}

void note_bad_settings(settings_cache* cache, const loaded_settings* bad) {
    if (std::find(cache->bad.begin(), cache->bad.end(), bad) == cache->bad.end()) {
        cache->bad.push_back(bad);
    }
}

const directory_settings& settings_in_directory(settings_cache* cache, const std::string& path) {
    static const directory_settings nothing_known;
    if (path.empty() || path[0] != '/') {
        return nothing_known;  // never asked for: every path here is resolved
    }
    return directory_info(cache, path);
}

int resolve_path(const file_ops& ops, const std::string& name, std::string* path) {
    if (ops.realpath(name.c_str(), path) == 0) {
        return 0;
    }
    if (errno != ENOENT) {
        return errno;
    }
    std::string directory;
    if (ops.realpath(parent_directory(name).c_str(), &directory) != 0) {
        return errno;
    }
    const std::size_t slash = name.rfind('/');
    *path = child_path(directory, slash == std::string::npos ? name : name.substr(slash + 1));
    return 0;
}
