/*
 * Feeds argument lists to parse_command_line and checks the run form, operands, option values and
 * problem text that come back. The parse helper turns a list of strings into argc and argv and
 * supplies its own directory check, so the tests choose what counts as a directory. Most tests
 * walk a table whose rows pair arguments with the expected result, and a trace names the row when
 * a check fails. Later tests look closer at merged line ranges, at options that override settings,
 * and at the exact wording of some problems.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "command/arguments.h"
#include "test_support.h"

namespace {

// Takes the list by value, so a braced list can be passed straight in and a const table row is
// copied, not changed.
command_line parse(std::vector<std::string> args) {
    command_line line;
    call_with_args(std::move(args), [&](int argc, char** argv) {
        // The last argument answers whether a name is a directory. Only the exact name dir does
        // here, so "dir" alone gives the formatter while "a.c" alone is the classic run.
        line = parse_command_line(argc, argv,
                                  [](const char* name) { return std::string(name) == "dir"; });
        // The parsed line leaves through the captured variable; the number returned here is not
        // used by parse.
        return 0;
    });
    return line;
}

// Exactly one argument that is not an option, not "-" and not a directory is the classic run;
// options are known only by their exact spelling, every other argument is a file name.
TEST(CommandLine, FormsAndOperands) {
    // The rows pin how dashes are read. A lone --chek is a file for the classic run, but next to
    // a.c it is a usage error, while an unknown single-dash -Z beside -c stays an operand. The
    // first -- ends the options, so in "-c -- -- -d" the second -- and -d are both operands.
    struct {
        std::vector<std::string> args;
        run_form form;
        // Not compared for usage_error rows, which leave it empty.
        std::vector<std::string> operands;
    } const cases[] = {
        {{"a.c"}, run_form::classic, {"a.c"}},
        {{"-x.c"}, run_form::classic, {"-x.c"}},
        {{"--chek"}, run_form::classic, {"--chek"}},
        {{"--chek", "a.c"}, run_form::usage_error, {}},
        {{"a.c", "--guess-styel"}, run_form::usage_error, {}},
        {{"-c", "--", "--x.c"}, run_form::formatter, {"--x.c"}},
        {{"dir"}, run_form::formatter, {"dir"}},
        {{"a.c", "b.c"}, run_form::formatter, {"a.c", "b.c"}},
        {{"-v", "a.c"}, run_form::formatter, {"a.c"}},
        {{"--", "-c"}, run_form::formatter, {"-c"}},
        {{"-c", "--", "--", "-d"}, run_form::formatter, {"--", "-d"}},
        {{"-"}, run_form::filter, {"-"}},
        {{"-c", "-"}, run_form::filter, {"-"}},
        {{"-j", "3", "a.c", "--jobs=2", "b.c"}, run_form::formatter, {"a.c", "b.c"}},
        {{"-j2", "a.c"}, run_form::formatter, {"a.c"}},
        {{"-jx"}, run_form::classic, {"-jx"}},
        {{"--help", "a.c"}, run_form::help, {"a.c"}},
        {{"-V"}, run_form::version, {}},
        {{"-z", "-c", "a.c"}, run_form::formatter, {"a.c"}},
        {{"-c", "-z", "-"}, run_form::filter, {"-"}},
        {{"--", "-z"}, run_form::formatter, {"-z"}},
        {{"-c", "-Z", "a.c"}, run_form::formatter, {"-Z", "a.c"}},
        {{"-z"}, run_form::usage_error, {}},
        {{"-z", "a.c"}, run_form::usage_error, {}},
        {{"-d", "-z", "a.c"}, run_form::usage_error, {}},
        {{}, run_form::usage_error, {}},
        {{"--"}, run_form::usage_error, {}},
        {{"-c", "-d", "a.c"}, run_form::usage_error, {}},
        {{"-", "a.c"}, run_form::usage_error, {}},
        {{"-j"}, run_form::usage_error, {}},
        {{"--jobs=x", "a.c"}, run_form::usage_error, {}},
        {{"--style=aligned", "a.c"}, run_form::formatter, {"a.c"}},
        {{"--style", "plain", "-"}, run_form::filter, {"-"}},
        {{"--style=Aligned", "a.c"}, run_form::usage_error, {}},
        {{"--style"}, run_form::usage_error, {}},
        {{"--lines=2:3", "a.c"}, run_form::formatter, {"a.c"}},
        {{"--lines", "2:3", "-"}, run_form::filter, {"-"}},
        {{"--lines=2:3", "a.c", "b.c"}, run_form::usage_error, {}},
        {{"--lines=2:3", "dir"}, run_form::usage_error, {}},
        {{"--indent=tab", "--tab-width", "4", "a.c"}, run_form::formatter, {"a.c"}},
        {{"--indent", "2", "-"}, run_form::filter, {"-"}},
        {{"--indent=0", "a.c"}, run_form::usage_error, {}},
        {{"--indent=9", "a.c"}, run_form::usage_error, {}},
        {{"--indent=tabs", "a.c"}, run_form::usage_error, {}},
        {{"--tab-width=0", "a.c"}, run_form::usage_error, {}},
        {{"--tab-width=17", "a.c"}, run_form::usage_error, {}},
        {{"--stdin-name=x/y.c", "-"}, run_form::filter, {"-"}},
        {{"--print-settings", "a.c", "dir"}, run_form::print_settings, {"a.c", "dir"}},
        {{"--print-settings"}, run_form::usage_error, {}},
        {{"--print-settings", "-"}, run_form::usage_error, {}},
        {{"--print-settings", "-c", "a.c"}, run_form::usage_error, {}},
        {{"--stdin-name=", "-"}, run_form::usage_error, {}},
        {{"--changed", "a.c"}, run_form::formatter, {"a.c"}},
        {{"--changed", "--changed=HEAD~1"}, run_form::formatter, {}},
        {{"--staged=HEAD", "--staged"}, run_form::formatter, {}},
        // One of the two would go unheeded: --check would pass with a changed line unchecked.
        {{"--changed", "--staged"}, run_form::usage_error, {}},
        {{"--staged", "--changed", "a.c"}, run_form::usage_error, {}},
        {{"--changed=HEAD~1", "--staged=HEAD"}, run_form::usage_error, {}},
        {{"--check", "--staged", "--changed=main"}, run_form::usage_error, {}},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const std::string& arg : c.args) {
            joined += arg + " ";
        }
        // Shows the row's arguments with any failure below, since the loop itself would not tell
        // which row failed.
        SCOPED_TRACE(joined);
        command_line line = parse(c.args);
        EXPECT_EQ(line.form, c.form);
        // Operands matter only when the line was accepted. A rejected line must instead carry some
        // text to show the user; its wording is left open here.
        if (line.form != run_form::usage_error) {
            EXPECT_EQ(line.options.operands, c.operands);
        } else {
            EXPECT_FALSE(line.problem.empty());
        }
    }
}

TEST(CommandLine, Options) {
    // Several options in one line, to show that they do not disturb one another and that -c sets
    // the same action as --check would.
    command_line line = parse({"-c", "--no-backup", "--bare-blank-lines", "-v", "--jobs=7", "f"});
    EXPECT_EQ(line.options.action, run_action::check);
    EXPECT_TRUE(!line.options.settings.backup && line.options.settings.house.bare_blank_lines &&
                line.options.verbose);
    EXPECT_EQ(line.options.jobs, 7u);
    EXPECT_EQ(parse({"--diff", "f"}).options.action, run_action::diff);
    // Two names and no action option: a single name would be the classic run, not the formatter.
    EXPECT_EQ(parse({"f", "g"}).options.action, run_action::rewrite);
    EXPECT_EQ(parse({"--guess-style", "f"}).options.action, run_action::guess_style);
    EXPECT_EQ(parse({"--print-settings", "f"}).options.action, run_action::print_settings);
    EXPECT_TRUE(parse({"--check", "-z", "f"}).options.nul_ended);
    EXPECT_FALSE(parse({"--check", "f"}).options.nul_ended);
    EXPECT_EQ(parse({"f", "g"}).options.jobs, 0u);  // the processors available
    EXPECT_EQ(parse({"--style=aligned", "f"}).options.settings.house.style, indent_style::aligned);
    // Plain is also the style when no option is given, so aligned comes first to prove that the
    // later option replaces the earlier one.
    EXPECT_EQ(parse({"--style=aligned", "--style=plain", "f"}).options.settings.house.style,
              indent_style::plain);
    // --indent takes a number or the word tab. Here tab comes last and must win over the 3, while
    // --tab-width sets its own value independently.
    command_line tabs = parse({"--indent=3", "--indent=tab", "--tab-width=4", "f"});
    EXPECT_TRUE(tabs.options.settings.house.indent_tabs);
    EXPECT_EQ(tabs.options.settings.house.tab_width, 4);
    // The reverse order: a number after tab has to clear the tab flag as well as set the width, or
    // the lines would still be indented with tabs.
    command_line width = parse({"--indent=tab", "--indent=3", "f"});
    EXPECT_FALSE(width.options.settings.house.indent_tabs);
    EXPECT_EQ(width.options.settings.house.indent_width, 3);
}

// Ranges are merged where they overlap or touch; a malformed one is a usage error.
TEST(CommandLine, LineRanges) {
    command_line line =
        parse({"--lines=8:9", "--lines=1:2", "--lines", "3:4", "--lines=9:12", "f"});
    EXPECT_TRUE(line.options.only_lines);
    // Stops the test on a wrong count, because the checks below index both entries.
    ASSERT_EQ(line.options.lines.size(), 2u);
    EXPECT_EQ(line.options.lines[0].first, 1u);
    EXPECT_EQ(line.options.lines[0].last, 4u);
    EXPECT_EQ(line.options.lines[1].first, 8u);
    EXPECT_EQ(line.options.lines[1].last, 12u);
    EXPECT_FALSE(parse({"f", "g"}).options.only_lines);
    // Lines count from 1 and a range may not run backwards. Signs and leading spaces are refused
    // too, although the C library's number parsers accept them, and the last end is too large for
    // 64 bits.
    for (const char* bad : {"0:2", "3:2", "2", "2:", ":2", "a:b", "1:2:3", "-1:2", "+1:2", " 1:2",
                            "1:99999999999999999999"}) {
        SCOPED_TRACE(bad);
        command_line parsed = parse({std::string("--lines=") + bad, "f"});
        EXPECT_EQ(parsed.form, run_form::usage_error);
        // The message has to name the option at fault; the rest of its wording is free.
        EXPECT_NE(parsed.problem.find("--lines"), std::string::npos);
    }
}

// A range inside another one, one that touches it and one that overlaps it all become one
// range, whatever order they are given in; a range that ends where it began and one after a gap
// of a line stay as they are.
TEST(CommandLine, LineRangesInsideTouchingOrOverlappingBecomeOne) {
    // The three-range rows guard the end of a merged range. After 1:10 and 3:4 the end must stay
    // 10, so that 11:12 touches it and gives 1:12; taking the end of the latest range, 4, would
    // leave 11:12 on its own.
    struct {
        std::vector<std::string> given;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> merged;
    } const cases[] = {
        {{"1:10", "3:4"}, {{1, 10}}},
        {{"3:4", "1:10"}, {{1, 10}}},
        {{"1:10", "1:4"}, {{1, 10}}},
        {{"1:10", "4:10"}, {{1, 10}}},
        {{"1:10", "3:4", "11:12"}, {{1, 12}}},
        {{"1:10", "3:4", "6:12"}, {{1, 12}}},
        {{"1:4", "5:8"}, {{1, 8}}},
        {{"5:8", "1:4"}, {{1, 8}}},
        {{"1:6", "4:9"}, {{1, 9}}},
        {{"4:9", "1:6"}, {{1, 9}}},
        {{"7:7", "7:7"}, {{7, 7}}},
        {{"1:3", "5:6"}, {{1, 3}, {5, 6}}},
        {{"5:6", "1:3", "2:2"}, {{1, 3}, {5, 6}}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args;
        std::string joined;
        for (const std::string& range : c.given) {
            args.push_back("--lines=" + range);
            joined += range + " ";
        }
        SCOPED_TRACE(joined);
        // Exactly one plain file, because --lines with two files or with a directory is a usage
        // error.
        args.push_back("f");
        command_line line = parse(args);
        ASSERT_EQ(line.form, run_form::formatter);
        // Copied into pairs so that the whole list is compared at once, count and order included,
        // and printed in full on a mismatch.
        std::vector<std::pair<std::uint64_t, std::uint64_t>> merged;
        for (const line_range& range : line.options.lines) {
            merged.emplace_back(range.first, range.last);
        }
        EXPECT_EQ(merged, c.merged);
    }
}

// The options that settings files also set: the last one given wins, and each records that it
// was given, so that it wins over every settings file.
TEST(CommandLine, OptionsThatWinOverSettings) {
    struct {
        std::vector<std::string> args;
        // The opposite of settings.backup, so false is the value when no option is given.
        bool no_backup;
        bool bare_blank_lines;
        indent_style style;
        // These three flags tell an option that was given from a default that happens to be equal.
        // With --backup the value is the same as with no option at all, and only backup_given
        // differs.
        bool backup_given;
        bool bare_given;
        bool style_given;
    } const cases[] = {
        {{"a", "b"}, false, false, indent_style::plain, false, false, false},
        {{"--no-backup", "a", "b"}, true, false, indent_style::plain, true, false, false},
        {{"--no-backup", "--backup", "a", "b"},
         false,
         false,
         indent_style::plain,
         true,
         false,
         false},
        {{"--backup", "a", "b"}, false, false, indent_style::plain, true, false, false},
        {{"--no-bare-blank-lines", "a", "b"},
         false,
         false,
         indent_style::plain,
         false,
         true,
         false},
        {{"--no-bare-blank-lines", "--bare-blank-lines", "a", "b"},
         false,
         true,
         indent_style::plain,
         false,
         true,
         false},
        {{"--style=aligned", "--style=plain", "a", "b"},
         false,
         false,
         indent_style::plain,
         false,
         false,
         true},
        {{"--style=aligned", "a", "b"}, false, false, indent_style::aligned, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        command_line line = parse(c.args);
        // Each row has two names so that it is a formatter run; a row that failed to parse would
        // make the value checks below meaningless.
        ASSERT_EQ(line.form, run_form::formatter);
        EXPECT_EQ(!line.options.settings.backup, c.no_backup);
        EXPECT_EQ(line.options.settings.house.bare_blank_lines, c.bare_blank_lines);
        EXPECT_EQ(line.options.settings.house.style, c.style);
        // The given flags are indexed by setting, looked up by the setting's name without dashes.
        // One name serves both forms of an option: --backup and --no-backup mark the same entry.
        EXPECT_EQ(line.options.given[setting_index(*find_setting("backup"))], c.backup_given);
        EXPECT_EQ(line.options.given[setting_index(*find_setting("bare-blank-lines"))],
                  c.bare_given);
        EXPECT_EQ(line.options.given[setting_index(*find_setting("style"))], c.style_given);
    }
    EXPECT_EQ(parse({"--stdin-name=src/x.c", "-"}).options.stdin_name, "src/x.c");
}

// Compares whole messages, so a change of wording must be made here too. An empty style gets the
// same message as an unknown one, while --stdin-name tells a missing path from a missing -
// operand.
TEST(CommandLine, ProblemsWithTheSettingsOptions) {
    struct {
        std::vector<std::string> args;
        std::string problem;
    } const cases[] = {
        {{"--style=fancy", "a.c"}, "--style takes plain or aligned"},
        {{"--style=", "a.c"}, "--style takes plain or aligned"},
        {{"--stdin-name=x.c", "a.c"}, "--stdin-name needs - (standard input)"},
        {{"--stdin-name=", "-"}, "--stdin-name needs a path"},
    };
    for (const auto& c : cases) {
        command_line line = parse(c.args);
        // Prints the expected problem on failure, as this loop sets no trace.
        EXPECT_EQ(line.form, run_form::usage_error) << c.problem;
        EXPECT_EQ(line.problem, c.problem);
    }
}

}  // namespace
