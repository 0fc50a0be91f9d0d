#include "runs/settings/glob.h"

#include <vector>

namespace {

// Whether the bracket expression at `pattern[at]` (just after its '[') matches `c`; puts in
// `end` the index just after its ']'. Gives false with `end` at npos when it has no ']'.
bool bracket_matches(std::string_view pattern, std::size_t at, unsigned char c, std::size_t* end) {
    bool negated = false;
    if (at < pattern.size() && (pattern[at] == '!' || pattern[at] == '^')) {
        negated = true;
        ++at;
    }
    bool found = false;
    bool first = true;
    while (at < pattern.size() && (first || pattern[at] != ']')) {
        first = false;
        unsigned char low = static_cast<unsigned char>(pattern[at]);
        if (low == '\\' && at + 1 < pattern.size()) {
            low = static_cast<unsigned char>(pattern[++at]);
        }
        unsigned char high = low;
        if (at + 2 < pattern.size() && pattern[at + 1] == '-' && pattern[at + 2] != ']') {
            at += 2;
            high = static_cast<unsigned char>(pattern[at]);
            if (high == '\\' && at + 1 < pattern.size()) {
                high = static_cast<unsigned char>(pattern[++at]);
            }
        }
        found = found || (low <= c && c <= high);
        ++at;
    }
    if (at >= pattern.size()) {
        *end = std::string_view::npos;
        return false;
    }
    *end = at + 1;
    return found != negated;
}

// Whether the single-character element of `pattern` at `at` (a literal, an escaped character,
// '?' or a bracket expression) matches `c`; puts the index after the element in `next`.
bool element_matches(std::string_view pattern, std::size_t at, char c, std::size_t* next) {
    const char head = pattern[at];
    if (head == '?') {
        *next = at + 1;
        return true;
    }
    if (head == '[') {
        std::size_t end = 0;
        bool matched = bracket_matches(pattern, at + 1, static_cast<unsigned char>(c), &end);
        if (end != std::string_view::npos) {
            *next = end;
            return matched;
        }
        // A '[' without its ']' stands for itself (glob_usable refuses such patterns).
    }
    if (head == '\\' && at + 1 < pattern.size()) {
        *next = at + 2;
        return pattern[at + 1] == c;
    }
    *next = at + 1;
    return head == c;
}

// The greedy match with a return to the last star, over characters or over components alike:
// `is_star(p)` tells a star at pattern position p (a run of them is one star), and
// `matches(p, n, &next)` whether the element at p matches item n of the name, giving the
// pattern position after it. Time in the product of the lengths.
template <typename IsStar, typename Matches>
bool greedy_match(std::size_t pattern_size, std::size_t name_size, IsStar is_star,
                  Matches matches) {
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t star_p = std::string_view::npos;  // the pattern just after the last star
    std::size_t star_n = 0;                       // where that star's match would end next
    while (n < name_size) {
        std::size_t next = 0;
        if (p < pattern_size && is_star(p)) {
            while (p < pattern_size && is_star(p)) {
                ++p;
            }
            star_p = p;
            star_n = n;
        } else if (p < pattern_size && matches(p, n, &next)) {
            p = next;
            ++n;
        } else if (star_p != std::string_view::npos) {
            p = star_p;
            n = ++star_n;
        } else {
            return false;
        }
    }
    while (p < pattern_size && is_star(p)) {
        ++p;
    }
    return p == pattern_size;
}

// Whether the one-component pattern `pattern` matches the component `name` whole.
bool component_matches(std::string_view pattern, std::string_view name) {
    return greedy_match(
        pattern.size(), name.size(), [&](std::size_t p) { return pattern[p] == '*'; },
        [&](std::size_t p, std::size_t n, std::size_t* next) {
            return element_matches(pattern, p, name[n], next);
        });
}

std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) {
            slash = path.size();
        }
        if (slash > start) {
            parts.push_back(path.substr(start, slash - start));
        }
        start = slash + 1;
    }
    return parts;
}

// Whether the pattern's components match the path's components whole, a "**" component
// standing for any number of them.
bool components_match(const std::vector<std::string_view>& pattern,
                      const std::vector<std::string_view>& path) {
    return greedy_match(
        pattern.size(), path.size(), [&](std::size_t p) { return pattern[p] == "**"; },
        [&](std::size_t p, std::size_t n, std::size_t* next) {
            *next = p + 1;
            return component_matches(pattern[p], path[n]);
        });
}

}  // namespace

bool glob_usable(std::string_view pattern, std::string* why) {
    if (pattern.find_first_not_of('/') == std::string_view::npos) {
        *why = "a pattern names no file";
        return false;
    }
    if (pattern[0] == '!') {
        *why = "a pattern cannot start with '!': nothing is taken back in";
        return false;
    }
    for (std::size_t at = 0; at < pattern.size(); ++at) {
        if (pattern[at] == '\\') {
            if (at + 1 == pattern.size()) {
                *why = "a pattern cannot end with '\\'";
                return false;
            }
            ++at;
        } else if (pattern[at] == '[') {
            std::size_t end = 0;
            bracket_matches(pattern, at + 1, 0, &end);
            if (end == std::string_view::npos) {
                *why = "'[' without its ']'";
                return false;
            }
            if (pattern.substr(at, end - at).find('/') != std::string_view::npos) {
                *why = "'[...]' cannot hold '/'";
                return false;
            }
            at = end - 1;
        }
    }
    return true;
}

bool glob_matches(std::string_view pattern, std::string_view path, bool is_directory) {
    const bool directories_only = !pattern.empty() && pattern.back() == '/';
    if (directories_only && !is_directory) {
        return false;
    }
    while (!pattern.empty() && pattern.back() == '/') {
        pattern.remove_suffix(1);
    }
    // A pattern with a slash is anchored at the settings file's directory; one without is
    // matched at any depth, as if it began with "**/".
    const bool anchored = pattern.find('/') != std::string_view::npos;
    std::vector<std::string_view> wanted;
    if (!anchored) {
        wanted.push_back("**");
    }
    for (std::string_view part : components(pattern)) {
        wanted.push_back(part);
    }
    return components_match(wanted, components(path));
}

bool glob_excludes(std::string_view pattern, std::string_view path, bool is_directory) {
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos;
         slash = path.find('/', slash + 1)) {
        if (slash > 0 && glob_matches(pattern, path.substr(0, slash), true)) {
            return true;
        }
    }
    return glob_matches(pattern, path, is_directory);
}
