// The pure parts of settings files: the text read into values, and exclude patterns matched
// against paths.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "runs/settings/glob.h"
#include "runs/settings/settings_file.h"
#include "runs/settings/settings_text.h"

namespace {

// The line of `values` that sets `key`, 0 when none does.
unsigned long line_of(const settings_values& values, std::string_view key) {
    // The result of find_setting is dereferenced without a check, so `key` has to be the exact
    // name of a real setting. The array holds one line number for each setting, and a 0 there
    // means that the text left the setting alone.
    return values.lines[setting_index(*find_setting(key))];
}

// Whose settings files are used: the user's own and root's, and anyone's in a trusted directory
// or below it (absolute entries only, resolved like the directories they are compared with), or
// everyone's with '*'.
TEST(SettingsTrust, OwnersAndTrustedDirectories) {
    // Two different ids that are not root's. The rows with owner 0 stand for root, whose files are
    // used even when nothing is trusted.
    const uid_t me = 1000, other = 1001;
    // The directory rows probe the edges of "in or below". "/srv/sharedx" begins with the same
    // letters as "/srv/shared" but is another component, so it is refused, and so is the parent
    // "/srv". "/srv//./shared" and a final slash come to the same directory. In "/x:/srv/shared:"
    // the empty last entry does no harm, while "srv/shared:." has only relative entries and trusts
    // nothing. '*' counts only as the whole value: "*x" opens nothing.
    struct {
        const char* trusted;
        uid_t owner;
        const char* directory;
        bool used;
    } const cases[] = {
        {nullptr, me, "/tmp", true},
        {nullptr, 0, "/tmp", true},
        {nullptr, other, "/tmp", false},
        {"", other, "/tmp", false},
        {"*", other, "/tmp/x", true},
        {"/srv/shared", other, "/srv/shared", true},
        {"/srv/shared", other, "/srv/shared/a/b", true},
        {"/srv/shared", other, "/srv/sharedx", false},
        {"/srv/shared", other, "/srv", false},
        {"/srv/shared/", other, "/srv/shared/a", true},
        {"/srv//./shared", other, "/srv/shared", true},
        {"/x:/srv/shared:", other, "/srv/shared", true},
        {"srv/shared:.", other, "/srv/shared", false},
        {"/", other, "/anything", true},
        {"*x", other, "/tmp", false},
    };
    for (const auto& c : cases) {
        // A null `trusted` is the unset case. It needs its own text here because a std::string
        // cannot be built from a null pointer.
        SCOPED_TRACE(std::string(c.trusted != nullptr ? c.trusted : "(unset)") + " " +
                     std::to_string(c.owner) + " " + c.directory);
        const settings_trust trust = trust_of(real_file_ops, me, c.trusted);
        EXPECT_EQ(trusted_owner(trust, c.owner, c.directory), c.used);
    }
}

// Each text, the values it gives or its first problem.
TEST(SettingsText, ValuesAndProblems) {
    // Rows with a fault are judged by `line`, `key` and `value`, and the others by `line`, `style`
    // and `excludes`. The columns that a row does not use are only filled in to complete the
    // initializer.
    struct {
        const char* name;
        std::string text;
        settings_fault fault;
        unsigned long line;  // of the problem, or of `style` when there is none
        // Empty for a line that has no usable key. Such a line is reported whole in `value`, with
        // its outer blanks cut off: " = plain" gives "= plain".
        std::string key;
        // Stays empty for an unknown or repeated key, where the key alone is the problem, and for
        // a key with nothing after its '='.
        std::string value;
        // A text that does not set `style` also ends up with plain, so this column alone cannot
        // tell a default from a setting. The line number checked beside it can.
        indent_style style;
        std::vector<std::string> excludes;
    } const cases[] = {
        {"empty", "", settings_fault::none, 0, "", "", indent_style::plain, {}},
        {"comments, blank lines and spaces",
         "# ours\n\n   \t\n  style\t=  aligned  \n  # indented comment\n",
         settings_fault::none,
         4,
         "",
         "",
         indent_style::aligned,
         {}},
        {"CRLF line ends",
         "style = aligned\r\nexclude = a/\r\n",
         settings_fault::none,
         1,
         "",
         "",
         indent_style::aligned,
         {"a/"}},
        {"a '#' after a space starts a comment",
         "exclude = gen/  # generated\nstyle = plain #x\n",
         settings_fault::none,
         2,
         "",
         "",
         indent_style::plain,
         {"gen/"}},
        {"a '#' inside a word does not",
         "exclude = a#b.c\n",
         settings_fault::none,
         0,
         "",
         "",
         indent_style::plain,
         {"a#b.c"}},
        {"exclude repeats, in order",
         "exclude = x\nexclude = **/y.c\n",
         settings_fault::none,
         0,
         "",
         "",
         indent_style::plain,
         {"x", "**/y.c"}},
        {"the last line needs no newline",
         "style = aligned",
         settings_fault::none,
         1,
         "",
         "",
         indent_style::aligned,
         {}},
        {"unknown key",
         "style = plain\nstlye = aligned\n",
         settings_fault::unknown_key,
         2,
         "stlye",
         "",
         indent_style::plain,
         {}},
        {"keys are spelt exactly",
         "Style = plain\n",
         settings_fault::unknown_key,
         1,
         "Style",
         "",
         indent_style::plain,
         {}},
        {"bad style",
         "style = fancy\n",
         settings_fault::bad_value,
         1,
         "style",
         "fancy",
         indent_style::plain,
         {}},
        {"values are spelt exactly",
         "style = Plain\n",
         settings_fault::bad_value,
         1,
         "style",
         "Plain",
         indent_style::plain,
         {}},
        {"empty value",
         "backup =\n",
         settings_fault::bad_value,
         1,
         "backup",
         "",
         indent_style::plain,
         {}},
        {"bad boolean",
         "\nbare-blank-lines = maybe\n",
         settings_fault::bad_value,
         2,
         "bare-blank-lines",
         "maybe",
         indent_style::plain,
         {}},
        {"a trailing comment is no part of the value",
         "backup = false # no .bak\n",
         settings_fault::none,
         0,
         "",
         "",
         indent_style::plain,
         {}},
        {"a '#' glued to a value is part of it",
         "backup = false#no\n",
         settings_fault::bad_value,
         1,
         "backup",
         "false#no",
         indent_style::plain,
         {}},
        {"no equals sign",
         "style plain\n",
         settings_fault::no_equals_sign,
         1,
         "",
         "style plain",
         indent_style::plain,
         {}},
        {"no key",
         " = plain\n",
         settings_fault::no_equals_sign,
         1,
         "",
         "= plain",
         indent_style::plain,
         {}},
        {"indent wider than 8",
         "indent = 9\n",
         settings_fault::bad_value,
         1,
         "indent",
         "9",
         indent_style::plain,
         {}},
        {"indent in words",
         "indent = tabs\n",
         settings_fault::bad_value,
         1,
         "indent",
         "tabs",
         indent_style::plain,
         {}},
        {"tab width 0",
         "tab-width = 0\n",
         settings_fault::bad_value,
         1,
         "tab-width",
         "0",
         indent_style::plain,
         {}},
        {"indent set twice",
         "indent = tab\nindent = 2\n",
         settings_fault::repeated_key,
         2,
         "indent",
         "",
         indent_style::plain,
         {}},
        {"a key set twice",
         "style = plain\n\nstyle = plain\n",
         settings_fault::repeated_key,
         3,
         "style",
         "",
         indent_style::plain,
         {}},
        {"negated pattern",
         "exclude = !keep.c\n",
         settings_fault::bad_value,
         1,
         "exclude",
         "!keep.c",
         indent_style::plain,
         {}},
        {"unclosed bracket",
         "exclude = a[bc\n",
         settings_fault::bad_value,
         1,
         "exclude",
         "a[bc",
         indent_style::plain,
         {}},
        {"empty pattern",
         "exclude = /\n",
         settings_fault::bad_value,
         1,
         "exclude",
         "/",
         indent_style::plain,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh values for each case, so that no line number or exclude pattern is carried over
        // from the case before.
        settings_values values;
        settings_problem problem = parse_settings(c.text, &values);
        EXPECT_EQ(problem.what, c.fault);
        // After a problem only the report is compared. What `values` holds by then is not tested,
        // so nothing here promises that it is unchanged.
        if (c.fault != settings_fault::none) {
            EXPECT_EQ(problem.line, c.line);
            EXPECT_EQ(problem.key, c.key);
            EXPECT_EQ(problem.value, c.value);
            continue;
        }
        EXPECT_EQ(line_of(values, "style"), c.line);
        EXPECT_EQ(values.values.house.style, c.style);
        // Only the pattern texts are copied out, so that one comparison covers their number, their
        // order and their spelling.
        std::vector<std::string> excludes;
        for (const exclude_pattern& exclude : values.excludes) {
            excludes.push_back(exclude.pattern);
        }
        EXPECT_EQ(excludes, c.excludes);
    }
}

// Each spelling is tried on a real key. A settings_problem converts to true when there is a
// problem, so ASSERT_FALSE means that the text was accepted. It also ends the test at the first
// spelling refused, before values from a failed parse are looked at.
TEST(SettingsText, BooleanSpellings) {
    for (const char* yes : {"true", "yes", "on", "1"}) {
        settings_values values;
        ASSERT_FALSE(parse_settings(std::string("backup = ") + yes, &values)) << yes;
        EXPECT_TRUE(values.values.backup) << yes;
        // The value alone could be the default. The line number proves that this text set it.
        EXPECT_EQ(line_of(values, "backup"), 1u);
    }
    for (const char* no : {"false", "no", "off", "0"}) {
        settings_values values;
        // The false spellings go through another key than the true ones, which also shows that
        // setting one boolean leaves the line of the other at 0.
        ASSERT_FALSE(parse_settings(std::string("bare-blank-lines = ") + no, &values)) << no;
        EXPECT_FALSE(values.values.house.bare_blank_lines) << no;
        EXPECT_EQ(line_of(values, "bare-blank-lines"), 1u);
        EXPECT_EQ(line_of(values, "backup"), 0u);  // not set
    }
}

// Each pattern against paths relative to the settings file's directory: whether it names the
// entry itself, and whether it excludes it (it or a directory above it).
TEST(Glob, MatchesAsGitignoreDoes) {
    // Some rows rest on finer points. In "x[]a].c" the ']' right after the '[' is a member of the
    // set and does not close it. "*" also takes a name that starts with a dot. The C++ literal
    // "\\*.c" is the pattern \*.c, whose star is an ordinary character, so it matches "*.c" but
    // not "a.c".
    struct {
        const char* pattern;
        const char* path;
        // Tells only what the last component of `path` is. The components before it are
        // directories in any case, which is why "vendor/" excludes "a/vendor/x.c" although this is
        // false there.
        bool is_directory;
        // True only when the pattern names the last component's entry. "vendor" on
        // "src/vendor/lib/x.c" is false here, as the entry is x.c, but true in `excludes`, as
        // src/vendor is above it. An entry that matches is excluded too, so no row has true here
        // and false there.
        bool matches;
        bool excludes;
    } const cases[] = {
        // Without a slash: at any depth, files and directories.
        {"gen.c", "gen.c", false, true, true},
        {"gen.c", "a/b/gen.c", false, true, true},
        {"gen.c", "a/gen.c/x.c", false, false, true},
        {"*.h", "include/x.h", false, true, true},
        {"*.h", "include/x.c", false, false, false},
        {"vendor", "vendor", true, true, true},
        {"vendor", "src/vendor/lib/x.c", false, false, true},
        {"vendor", "vendors/x.c", false, false, false},
        // A trailing slash: directories only.
        {"vendor/", "vendor", true, true, true},
        {"vendor/", "vendor", false, false, false},
        {"vendor/", "a/vendor/x.c", false, false, true},
        // A slash at the start or inside: anchored at the settings file's directory.
        {"/x.c", "x.c", false, true, true},
        {"/x.c", "a/x.c", false, false, false},
        {"src/gen", "src/gen/x.c", false, false, true},
        {"src/gen", "lib/src/gen/x.c", false, false, false},
        {"src/*.c", "src/a.c", false, true, true},
        {"src/*.c", "src/sub/a.c", false, false, false},
        // `*`, `?` and brackets stay within one component.
        {"a*c", "abc", false, true, true},
        {"a*c", "a/c", false, false, false},
        {"a?c", "abc", false, true, true},
        {"a?c", "ac", false, false, false},
        {"x[0-9].c", "x7.c", false, true, true},
        {"x[!0-9].c", "x7.c", false, false, false},
        {"x[!0-9].c", "xy.c", false, true, true},
        {"x[]a].c", "x].c", false, true, true},
        {"*", ".hidden.c", false, true, true},
        {"*a*b*c*", "xaxbxcx", false, true, true},
        {"*a*b*c*", "xaxcxbx", false, false, false},
        {"\\*.c", "*.c", false, true, true},
        {"\\*.c", "a.c", false, false, false},
        // `**` for any number of directories, none included.
        {"**/gen/*.c", "gen/a.c", false, true, true},
        {"**/gen/*.c", "x/y/gen/a.c", false, true, true},
        {"a/**/b.c", "a/b.c", false, true, true},
        {"a/**/b.c", "a/x/y/b.c", false, true, true},
        {"a/**/b.c", "x/a/b.c", false, false, false},
        {"a/**", "a/x/y.c", false, true, true},
        {"a/**", "b/a/y.c", false, false, false},
        {"**/*.h", "deep/er/x.h", false, true, true},
        {"a**b.c", "axyb.c", false, true, true},  // not a whole component: one star
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " on " + c.path);
        std::string why;
        // The matching functions are tried only on patterns that glob_usable accepts. A refused
        // one ends the test with its reason, as the comparisons after it would say little.
        ASSERT_TRUE(glob_usable(c.pattern, &why)) << why;
        EXPECT_EQ(glob_matches(c.pattern, c.path, c.is_directory), c.matches);
        EXPECT_EQ(glob_excludes(c.pattern, c.path, c.is_directory), c.excludes);
    }
}

// The first three have no component left once the slashes are taken away. The others are a
// negation, a bracket that is never closed, a backslash with nothing after it to escape, and a
// bracket with a slash in it, which cannot stay within one component.
TEST(Glob, UnusablePatternsSayWhy) {
    for (const char* pattern : {"", "/", "//", "!a.c", "a[b", "x\\", "a[/]b"}) {
        std::string why;
        EXPECT_FALSE(glob_usable(pattern, &why)) << pattern;
        EXPECT_FALSE(why.empty()) << pattern;
    }
}

// Patterns and paths made to make a naive backtracking matcher take exponential time are
// matched at once.
TEST(Glob, ManyStarsTakeNoLongerThanTheirLength) {
    // The name has no 'b', so the match must fail, but only at the very end of the pattern. A
    // matcher that retries every star would first go through all the ways to share out the 5000
    // letters. No clock is read: such a matcher would show itself by the test not coming to an
    // end.
    const std::string stars = "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b";
    EXPECT_FALSE(glob_matches(stars, std::string(5000, 'a'), false));
    // The same trap one level up, with "**" over whole components instead of '*' over characters.
    std::string deep = "**/a/**/a/**/a/**/a/**/a/**/a/**/a/**/b";
    std::string path;
    for (int i = 0; i < 2000; ++i) {
        path += "a/";
    }
    // `path` ends in a slash, so each call adds the last component. The two paths differ only in
    // that one letter, which shows that the quick answer is also the right one both ways.
    EXPECT_FALSE(glob_matches(deep, path + "a", false));
    EXPECT_TRUE(glob_matches(deep, path + "b", false));
}

// A plain recursive matcher over the same small alphabet: "*", "?", "[ab]", "**" as a whole
// component, and letters; both strings split at '/'.
bool naive_component(std::string_view pattern, std::string_view name) {
    // A pattern that is used up matches only a name that is used up too, so a match always covers
    // the whole component.
    if (pattern.empty()) {
        return name.empty();
    }
    if (pattern[0] == '*') {
        // A star either ends here, taking nothing more, or takes one character and stays. "*b" on
        // "ab" first tries "b" on "ab", which fails, then "*b" on "b", where the star ends and 'b'
        // meets 'b'.
        return naive_component(pattern.substr(1), name) ||
               (!name.empty() && naive_component(pattern, name.substr(1)));
    }
    // Past this point each kind of piece needs one character. The test also guards the reads of
    // name[0] below.
    if (name.empty()) {
        return false;
    }
    // Has to come before the comparison of single characters, which would take '[' for a letter.
    // Near the end of the pattern substr gives fewer than four characters, so a short rest simply
    // compares unequal.
    if (pattern.substr(0, 4) == "[ab]") {
        return (name[0] == 'a' || name[0] == 'b') &&
               naive_component(pattern.substr(4), name.substr(1));
    }
    return (pattern[0] == '?' || pattern[0] == name[0]) &&
           naive_component(pattern.substr(1), name.substr(1));
}

// The same two-way choice as in naive_component, with components in place of characters. `p` and
// `n` are the next components to compare, and both lists must run out together.
bool naive_components(const std::vector<std::string>& pattern, std::size_t p,
                      const std::vector<std::string>& path, std::size_t n) {
    if (p == pattern.size()) {
        return n == path.size();
    }
    if (pattern[p] == "**") {
        return naive_components(pattern, p + 1, path, n) ||
               (n < path.size() && naive_components(pattern, p, path, n + 1));
    }
    // The bound is checked first because path[n] does not exist once the path is used up.
    return n < path.size() && naive_component(pattern[p], path[n]) &&
           naive_components(pattern, p + 1, path, n + 1);
}

// Keeps empty parts: "a//b" gives "a", "" and "b", and an empty text gives one empty part. The
// result is thus never an empty list.
std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (c == '/') {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

// The matcher, which never goes back further than its last star, agrees with the plain one on
// random anchored patterns and paths.
TEST(Glob, AgreesWithAPlainMatcher) {
    // A fixed seed, with plain remainders in place of the library's distributions, whose results
    // differ between implementations, gives the same rounds everywhere. One more or one fewer draw
    // changes all the rounds after it.
    std::mt19937 random(20261214);
    // Only pieces that the plain matcher understands. A new kind of piece must be taught to
    // naive_component first.
    const std::vector<std::string> pattern_pieces = {"a", "b", "*", "?", "[ab]", "**"};
    // No letter or bracket in the patterns matches 'c', so only '?' and the stars can take it.
    const std::vector<std::string> name_pieces = {"a", "b", "ab", "ba", "c"};
    int matched = 0;
    for (int round = 0; round < 20000; ++round) {
        std::vector<std::string> pattern;
        std::vector<std::string> path;
        // From 2 to 5 components. At least two are needed, because a pattern without a slash would
        // match at any depth, while the plain matcher compares the whole path from its start.
        for (std::size_t count = 2 + random() % 4; pattern.size() < count;) {
            std::string component;
            for (std::size_t length = 1 + random() % 3; length > 0; --length) {
                component += pattern_pieces[random() % pattern_pieces.size()];
            }
            // About half of the components that contain "**" are cut down to just that, so that
            // the whole-component form comes up often. The rest, such as "a**b", test the form
            // inside a component.
            pattern.push_back(
                component.find("**") != std::string::npos && random() % 2 == 0 ? "**" : component);
        }
        // From 1 to 5 components, so paths come out both shorter and longer than their patterns.
        for (std::size_t count = 1 + random() % 5; path.size() < count;) {
            std::string component;
            for (std::size_t length = 1 + random() % 3; length > 0; --length) {
                component += name_pieces[random() % name_pieces.size()];
            }
            path.push_back(component);
        }
        std::string pattern_text = pattern[0];
        for (std::size_t index = 1; index < pattern.size(); ++index) {
            pattern_text += "/" + pattern[index];
        }
        std::string path_text = path[0];
        for (std::size_t index = 1; index < path.size(); ++index) {
            path_text += "/" + path[index];
        }
        // A "**" inside a longer component is one star, as the plain matcher reads it too.
        const bool expected = naive_components(split(pattern_text), 0, split(path_text), 0);
        // Stops at the first pair on which the two disagree and prints it, so that it can be tried
        // alone.
        ASSERT_EQ(glob_matches(pattern_text, path_text, false), expected)
            << pattern_text << " on " << path_text;
        matched += expected ? 1 : 0;
    }
    EXPECT_GT(matched, 500);  // the rounds are not all misses
}

}  // namespace

namespace {

// The indentation keys: a width or tab, and the columns of a tab.
TEST(SettingsText, IndentationKeys) {
    settings_values values;
    EXPECT_FALSE(parse_settings("indent = tab\ntab-width = 4\n", &values));
    EXPECT_TRUE(values.values.house.indent_tabs);
    EXPECT_EQ(line_of(values, "indent"), 1u);
    EXPECT_EQ(values.values.house.tab_width, 4);
    settings_values two;
    EXPECT_FALSE(parse_settings("indent = 2\n", &two));
    // `indent` takes a word or a number in the same key: "tab" turns indent_tabs on, and a number
    // leaves it off and gives the width.
    EXPECT_FALSE(two.values.house.indent_tabs);
    EXPECT_EQ(two.values.house.indent_width, 2);
    EXPECT_EQ(line_of(two, "tab-width"), 0u);
    EXPECT_EQ(line_of(two, "use-tabs"), 0u);
    settings_values gnu;
    EXPECT_FALSE(parse_settings("use-tabs = true\nindent-braces = yes\n", &gnu));
    // `use-tabs` has a field of its own, apart from the indent_tabs that "indent = tab" sets.
    EXPECT_TRUE(gnu.values.house.use_tabs);
    EXPECT_EQ(line_of(gnu, "use-tabs"), 1u);
    EXPECT_TRUE(gnu.values.house.indent_braces);
    EXPECT_EQ(line_of(gnu, "indent-braces"), 2u);
    settings_values bad;
    // The 2 that `indent` accepts as a width is no boolean, so here it is a problem.
    EXPECT_TRUE(parse_settings("indent-braces = 2\n", &bad));
}

}  // namespace
