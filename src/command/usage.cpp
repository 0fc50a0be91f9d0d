/*
 * Builds the texts shown for --help and after a usage error. The long text joins fixed prose,
 * wrapped by hand in the literals, with entries made from the option and settings tables. For a
 * table row the spelling is put together first; it is then padded to the help column and the help
 * wrapped to the line width. The list of settings keys has a two-column layout of its own. Nothing
 * here prints: the functions return strings and the caller chooses the stream.
 */
#include "command/usage.h"

#include <string_view>

#include "command/option_table.h"
#include "runs/settings/setting_table.h"

namespace {

constexpr std::size_t HELP_COLUMN = 24;  // where an option's help begins
// Counted in bytes, as the columns are, so help text beyond ASCII would wrap early.
constexpr std::size_t LINE_WIDTH = 80;

// `help` broken into lines no wider than LINE_WIDTH, each after HELP_COLUMN spaces but the
// first, which goes on from column `at`.
std::string wrapped(std::string_view help, std::size_t at) {
    std::string text;
    std::size_t column = at;
    while (!help.empty()) {
        const std::size_t space = help.find(' ');
        const std::string_view word = help.substr(0, space);
        // Takes the word and the one space after it. The last word has no space after it, and npos
        // + 1 would wrap to 0, remove nothing and loop for ever.
        help.remove_prefix(space == std::string_view::npos ? help.size() : space + 1);
        // The 1 is the space before the word: from column 70 a word of 9 bytes ends at 80 and
        // stays, one of 10 moves to the next line. A word too long for a line of its own is left
        // whole.
        if (!text.empty() && column + 1 + word.size() > LINE_WIDTH) {
            text += "\n" + std::string(HELP_COLUMN, ' ');
            column = HELP_COLUMN;
        } else if (!text.empty()) {
            text += ' ';
            ++column;
        }
        text += word;
        column += word.size();
    }
    return text + "\n";
}

// One option's entry: its spellings, then its help from HELP_COLUMN (or after two spaces when
// the spellings reach past it).
std::string entry(const std::string& spelled, std::string_view help) {
    std::string text = "  " + spelled;
    // At least two spaces part the spelling from its help: a spelling of 20 characters makes 22
    // with the indent and is padded to 24, while one of 21 makes 23 and its help starts at column
    // 25.
    if (text.size() + 2 <= HELP_COLUMN) {
        text += std::string(HELP_COLUMN - text.size(), ' ');
    } else {
        text += "  ";
    }
    return text + wrapped(help, text.size());
}

// Four blanks stand in for a missing short name, as wide as a two-character name with its comma
// and space, so that long names line up.
std::string option_entry(const option_row& row) {
    std::string spelled = row.short_name.empty() ? "    " : std::string(row.short_name) + ", ";
    if (row.long_name.empty()) {
        // Drops the comma and space meant to lead to a long name.
        spelled.resize(spelled.size() - 2);  // a short name alone
    }
    spelled += row.long_name;
    switch (row.value) {
        case option_value::none:
            break;
        case option_value::required:
        case option_value::attached:
            spelled += "=" + std::string(row.value_name);
            break;
        case option_value::optional:
            spelled += "[=" + std::string(row.value_name) + "]";
            break;
    }
    return entry(spelled, row.help);
}

// A setting that takes a value gets one entry; any other gets two, the second for the `--no-`
// spelling with its own help. The four blanks match those of an option without a short name.
std::string setting_entries(const setting_row& row) {
    const std::string name = "    --" + std::string(row.key);
    if (row.form == setting_form::value) {
        return entry(name + "=" + std::string(row.values), row.help);
    }
    return entry(name, row.help) + entry("    --no-" + std::string(row.key), row.off_help);
}

// The keys of a settings file, two a line, and exclude.
std::string settings_keys() {
    constexpr std::size_t KEY_COLUMN = 33;
    std::string text;
    for (std::size_t index = 0; index < SETTING_COUNT; ++index) {
        const setting_row& row = SETTING_ROWS[index];
        const std::string key = std::string(row.key) + " = " + std::string(row.values);
        if (index % 2 == 1) {
            text += key + "\n";
        } else if (index + 1 == SETTING_COUNT) {
            text += "  " + key + "\n";  // alone on its line
        } else {
            text += "  " + key;
            // The 2 is the indent: a key text of 20 characters fills 22 columns and gets 11
            // spaces. One of 31 or more gets a single space, which pushes the second key out of
            // line.
            text += std::string(key.size() + 2 < KEY_COLUMN ? KEY_COLUMN - key.size() - 2 : 1, ' ');
        }
    }
    // `exclude` is written out here, not taken from SETTING_ROWS, and its spacing is fixed in the
    // literal: a change to KEY_COLUMN does not move it.
    return text +
           "  exclude = PATTERN              (a gitignore-style glob, relative to the\n"
           "                                 .braxle; may repeat)\n";
}

}  // namespace

// Repeats the first three lines of usage_text() by hand, so a new form of the command line must be
// added in both.
std::string short_usage() {
    return "usage: braxle FILE\n"
           "       braxle [OPTION]... FILE|DIRECTORY...\n"
           "       braxle [OPTION]... -\n"
           "Try 'braxle --help' for more information.\n";
}

std::string usage_text() {
    std::string text =
        "usage: braxle FILE\n"
        "       braxle [OPTION]... FILE|DIRECTORY...\n"
        "       braxle [OPTION]... -\n"
        "\n"
        "Re-indent C source: four spaces per brace nesting level, case and default labels\n"
        "and '} else {' lines one level out, tabs as spaces, no trailing spaces, runs of\n"
        "blank lines reduced to one.\n"
        "\n"
        "braxle FILE (one file, no option) is the classic run: it prints a banner on\n"
        "standard error and every analysed line on standard output, keeps the old text\n"
        "as FILE.bak, and after an error waits for the Enter key when at a terminal.\n"
        "\n"
        "Every other form is silent on success and re-indents each FILE in place\n"
        "(FILE.bak keeps the old text); a file that needs no change is left untouched.\n"
        "A DIRECTORY stands for every file below it whose name ends in .c or .h, hidden\n"
        "entries and symbolic links inside it left out. '-' reads standard input and\n"
        "writes the re-indented text to standard output. A file that holds an\n"
        "unresolved merge conflict (a line of seven <, |, = or > at column 0) is\n"
        "refused.\n"
        "\n"
        "Settings: each file takes the settings of the nearest .braxle file in its\n"
        "directory or above that belongs to you or to root (the classic run reads none);\n"
        "options given here win. Its lines are 'key = value', '#' begins a comment at the\n"
        "start of a line or after a space:\n";
    text += settings_keys();
    text +=
        "Excluded files are left alone, also when named. A bad .braxle leaves every\n"
        "file it governs alone, is reported, and makes the status 2. Another user's\n"
        ".braxle is passed over unless its directory is in BRAXLE_TRUSTED_SETTINGS.\n"
        "\n"
        "--check and --diff write a name that holds a control character, '\"', '\\' or a\n"
        "byte above 127 in double quotes with C escapes, as git does (--diff also one\n"
        "that starts or ends with a space), so that every name reads back as itself.\n"
        "\n"
        "In every form but the classic run, the lines from a comment line\n"
        "'/* braxle off */' (or '// braxle off') through the next '/* braxle on */' are\n"
        "left as they are.\n"
        "\n"
        "Options:\n";
    // Rows are listed in table order, so reordering the table reorders the help.
    for (const option_row& row : OPTION_ROWS) {
        text += option_entry(row);
    }
    text += "\nSettings (also keys of a .braxle file; given here, they win over it):\n";
    for (const setting_row& row : SETTING_ROWS) {
        text += setting_entries(row);
    }
    text +=
        "\n"
        "Exit status: 0 when every file was handled (with --check or --diff: when none\n"
        "would change), 1 when a file could not be re-indented (with --check or --diff:\n"
        "when some would change), 2 on a usage error, a .braxle that cannot be used\n"
        "or, with --check or --diff, any error. The classic run exits with 0 or 1.\n";
    return text;
}
