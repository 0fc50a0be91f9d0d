// A house style: how a project lays its C out, every choice in one value. The runs hold it whole
// (from the command line and from each file's settings) and hand it whole to the indenter; the
// settings table of the runs names each of its fields once.
#ifndef BRAXLE_INDENTER_HOUSE_STYLE_H_
#define BRAXLE_INDENTER_HOUSE_STYLE_H_

#include <cstdint>

/// The layout a formatter run writes: the default rules, or the aligned style.
enum class indent_style { plain, aligned };

struct house_style {
    indent_style style = indent_style::plain;
    bool bare_blank_lines = false;  ///< kept blank lines of the default style carry no indentation
    std::int32_t indent_width = 4;  ///< columns per level, 1 to 8 (the default's INDENT_WIDTH)
    bool indent_tabs = false;       ///< one tab per level instead
    std::int32_t tab_width = 8;     ///< the columns of a tab, for measuring
    /// Aligned style: the braces of control statements' bodies on lines of their own one level
    /// in, what they hold one level further (the GNU layout).
    bool indent_braces = false;
    /// With spaces a level: indentation written with a tab for every tab width, then spaces.
    bool use_tabs = false;
    /// Aligned style: a line whose indentation already measures the columns due keeps its mix
    /// of tabs and spaces.
    bool keep_mixed_indent = false;
};

/// How the aligned style scans a line of code: passing over what cannot move anything (the
/// usual way), or taking every token one at a time, the reference that the tests and the fuzz
/// target hold the usual scan to.
enum class scan_mode { usual, exact };

#endif  // BRAXLE_INDENTER_HOUSE_STYLE_H_
