#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command/arguments.h"
#include "test_support.h"

namespace {

command_line parse(std::vector<std::string> args) {
    command_line line;
    call_with_args(std::move(args), [&](int argc, char** argv) {
        line = parse_command_line(argc, argv,
                                  [](const char* name) { return std::string(name) == "dir"; });
        return 0;
    });
    return line;
}

// Exactly one argument that is not an option, not "-" and not a directory is the classic run;
// options are known only by their exact spelling, every other argument is a file name.
TEST(CommandLine, FormsAndOperands) {
    struct {
        std::vector<std::string> args;
        run_form form;
        std::vector<std::string> operands;
    } const cases[] = {
        {{"a.c"}, run_form::classic, {"a.c"}},
        {{"-x.c"}, run_form::classic, {"-x.c"}},
        {{"--chek"}, run_form::classic, {"--chek"}},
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
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const std::string& arg : c.args) {
            joined += arg + " ";
        }
        SCOPED_TRACE(joined);
        command_line line = parse(c.args);
        EXPECT_EQ(line.form, c.form);
        if (line.form != run_form::usage_error) {
            EXPECT_EQ(line.options.operands, c.operands);
        } else {
            EXPECT_FALSE(line.problem.empty());
        }
    }
}

TEST(CommandLine, Options) {
    command_line line = parse({"-c", "--no-backup", "--bare-blank-lines", "-v", "--jobs=7", "f"});
    EXPECT_TRUE(line.options.check && line.options.no_backup && line.options.bare_blank_lines &&
                line.options.verbose);
    EXPECT_FALSE(line.options.diff);
    EXPECT_EQ(line.options.jobs, 7u);
    EXPECT_TRUE(parse({"--diff", "f"}).options.diff);
    EXPECT_TRUE(parse({"--check", "-z", "f"}).options.nul_ended);
    EXPECT_FALSE(parse({"--check", "f"}).options.nul_ended);
    EXPECT_EQ(parse({"f", "g"}).options.jobs, 0u);  // the processors available
}

}  // namespace
