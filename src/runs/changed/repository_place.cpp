/*
 * Translates between names counted from the top of a work tree and names counted from the current
 * directory, working on text alone. name_from_here goes towards the user and operand_path comes
 * back, both built on the joining and containment helpers. Containment is a plain text comparison,
 * so absolute paths must already be normalised.
 */
#include "runs/changed/repository_place.h"

#include <algorithm>
#include <vector>

std::string normal_path(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
        if (part == "..") {
            if (!parts.empty()) {
                // At the root there is nothing to take away: "/a/../../b" gives "/b".
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
    }
    std::string normal;
    for (std::string_view part : parts) {
        normal += "/";
        normal += part;
    }
    return normal.empty() ? "/" : normal;
}

std::string joined(const std::string& directory, std::string_view name) {
    if (!name.empty() && name.front() == '/') {
        return std::string(name);
    }
    return directory.ends_with('/') ? directory + std::string(name)
                                    : directory + "/" + std::string(name);
}

bool below(const std::string& base, const std::string& path, std::string* relative) {
    if (path == base) {
        relative->clear();
        return true;
    }
    // The added slash keeps "/src" from containing "/srcs/x"; the root already ends in one.
    const std::string prefix = base == "/" ? base : base + "/";
    if (path.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    *relative = path.substr(prefix.size());
    return true;
}

bool here_in_work_tree(const repository_place& place) {
    std::string inside;
    return below(place.top, place.here, &inside);
}

std::string name_from_here(const repository_place& place, const std::string& name) {
    std::string prefix;
    if (!below(place.top, place.here, &prefix)) {
        return joined(place.top, name);
    }
    if (prefix.empty()) {
        return name;
    }
    std::string inside;
    // With `prefix` "a/b", the name "a/b/c.c" becomes "c.c".
    if (below(prefix, name, &inside) && !inside.empty()) {
        return inside;
    }
    std::string up;
    // One step up per component, which is one more than the slashes: from "a/b", "x.c" becomes
    // "../../x.c".
    for (auto levels = std::count(prefix.begin(), prefix.end(), '/') + 1; levels > 0; --levels) {
        up += "../";
    }
    return up + name;
}

std::string operand_path(const repository_place& place, const std::string& operand) {
    return normal_path(joined(place.here, operand));
}
