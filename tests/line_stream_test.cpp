// The streamed forms give, byte for byte, what the whole-text path gives (the text re-indented
// in memory at once, and its diff made from the fates of all lines): line by line in this
// process with reads of every size, and in every form of the built tool. And the spool that
// holds output for standard output keeps it whole and in order, in memory or in its file.
#include "runs/text/line_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fake_disk.h"
#include "runs/output/spool.h"
#include "runs/text/diff.h"
#include "runs/text/new_text.h"
#include "test_support.h"
#include "tool_runner.h"

namespace {

// What the whole-text path makes of a text.
struct whole_forms {
    std::string new_text;
    std::string diff;
};

whole_forms whole(const std::string& text, const house_style& layout, const std::string& name) {
    whole_forms forms;
    std::vector<line_fate> fates;
    indent_text(text, layout, &forms.new_text, &fates);
    forms.diff = unified_diff(name, fates);
    return forms;
}

// Everything a spool holds, in order.
std::string spool_text(const spool& text) {
    std::string all;
    EXPECT_EQ(spool_copy(text,
                         [&all](const char* bytes, std::size_t count) {
                             all.append(bytes, count);
                             return true;
                         }),
              0);
    return all;
}

// What the streamed forms make of a text read from a file, `read_size` bytes a read.
struct streamed_forms {
    std::string diff;
    bool changed = false;
};

streamed_forms streamed(const std::string& text, const house_style& layout, std::size_t read_size) {
    std::string dir = make_scratch_dir();
    write_file(dir + "/f.c", text);
    streamed_forms forms;
    spill_file spill;
    spill.ops = &real_file_ops;
    for (bool diffing : {true, false}) {
        int fd = open((dir + "/f.c").c_str(), O_RDONLY);
        auto stream = std::make_unique<line_stream>();
        stream_open(stream.get(), &real_file_ops, fd, read_size, layout);
        if (diffing) {
            spool out;
            out.file = &spill;
            auto diff = std::make_unique<diff_stream>();
            diff_open(diff.get(), "f.c", &out);
            EXPECT_EQ(stream_diff(stream.get(), diff.get()), read_result::end);
            forms.diff = spool_text(out);
            EXPECT_EQ(diff->changed, !forms.diff.empty());
        } else {
            EXPECT_EQ(stream_check(stream.get(), &forms.changed), read_result::end);
        }
        close(fd);
    }
    spill_close(&spill);
    remove_tree(dir);
    return forms;
}

// A source of `pieces` random pieces: braces, quotes, comment markers, labels, tabs, spaces,
// blank lines, CRLF and LF endings, lines that are already as the indenter writes them,
// control statements and regions left as they are.
std::string generated_source(std::mt19937& random, int pieces) {
    // clang-format off
    static const char* const kinds[] = {
        "{", "}", "\"", "'{'", "/*", "*/", "//", "case 1:", "\t", "} else {", "  ", "\n", "\n",
        "\n\n\n", "x;", "\r\n", "\\", "\n    x;", "\ny;\n", "\n}\n", "\n{\n", "\nint f()\n", "a",
        "\n\t\tb;  \n", "\nif (x)\n", "(", ")", "=", "#if 1\n", "\n#endif\n", "\n// braxle off\n",
        "\n/* braxle on */\n",
    };
    // clang-format on
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kinds) - 1);
    std::string source;
    for (int piece = 0; piece < pieces; ++piece) {
        source += kinds[pick(random)];
    }
    return source;
}

// Sources that cross what the streamed forms bound: a line longer than the buffer that takes a
// line's new text, hunks and diffs longer than a spool holds in memory, a change after more
// unchanged text than one read takes, runs of unchanged lines around the length that ends a
// hunk, and a great many dropped lines.
std::vector<std::string> large_sources() {
    const std::string tidy = "int g()\n{\n    return 1;\n}\n";
    std::string gaps;  // changes with 1 to 9 unchanged lines between them
    for (int gap = 1; gap < 10; ++gap) {
        gaps += "\tchanged;\n" + repeat_text("same;\n", gap);
    }
    return {
        "{\n" + std::string(200000, 'x') + "\n}\n",
        repeat_text("{\n\tx;\n}\n", 40000),
        repeat_text(tidy, 50000) + "{\nlate;\n}\n",
        repeat_text(tidy, 50000) + "no newline at the end;",
        repeat_text(gaps, 2000),
        std::string(300000, '\n') + "x;\n",
    };
}

// A few real headers.
std::vector<std::string> some_headers() {
    std::vector<std::string> headers;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/include")) {
        if (entry.is_regular_file() && entry.path().extension() == ".h" && headers.size() < 8) {
            headers.push_back(read_file(entry.path().string()));
        }
    }
    return headers;
}

TEST(LineStream, DiffAndCheckAsTheWholeTextGivesThem) {
    unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> length(0, 2000);
    const std::size_t read_sizes[] = {1, 3, 100, 4096, STREAM_READ_SIZE};
    const house_style layouts[] = {
        {indent_style::plain, false}, {indent_style::plain, true}, {indent_style::aligned, false}};
    for (int round = 0; round < 400; ++round) {
        const std::string text = generated_source(random, length(random));
        const house_style layout = layouts[round % std::size(layouts)];
        const std::size_t read_size = read_sizes[round % std::size(read_sizes)];
        SCOPED_TRACE("round " + std::to_string(round) + ":\n" + text);
        whole_forms expected = whole(text, layout, "f.c");
        streamed_forms got = streamed(text, layout, read_size);
        ASSERT_EQ(got.diff, expected.diff);
        ASSERT_EQ(got.changed, expected.new_text != text);
    }
    std::vector<std::string> sources = large_sources();
    for (const std::string& header : some_headers()) {
        sources.push_back(header);
    }
    sources.push_back(read_fixture("worked_example.c"));
    for (const std::string& text : sources) {
        SCOPED_TRACE(text.substr(0, 40));
        for (std::size_t read_size : {std::size_t{4096}, STREAM_READ_SIZE}) {
            whole_forms expected = whole(text, {}, "f.c");
            streamed_forms got = streamed(text, {}, read_size);
            EXPECT_EQ(got.diff, expected.diff);
            EXPECT_EQ(got.changed, expected.new_text != text);
        }
    }
}

// Every form of the built tool (the filter, --check and --diff of standard input and of a
// file, and the rewrite in place) gives what the whole-text path gives.
TEST(LineStream, EveryFormOfTheToolAsTheWholeTextGivesIt) {
    std::mt19937 random(20261214);
    std::vector<std::string> sources = large_sources();
    const std::size_t large = sources.size();  // taken with the default layout only
    sources.push_back(read_fixture("worked_example.c"));
    sources.push_back(some_headers().front());
    for (int generated = 0; generated < 12; ++generated) {
        sources.push_back(generated_source(random, 3000));
    }
    std::string dir = make_scratch_dir();
    for (std::size_t index = 0; index < sources.size(); ++index) {
        const std::string& text = sources[index];
        SCOPED_TRACE(text.substr(0, 40));
        const std::pair<std::string, house_style> layouts[] = {
            {"", {}},
            {"--bare-blank-lines", {indent_style::plain, true}},
            {"--style=aligned", {indent_style::aligned, false}}};
        for (const auto& [option_text, layout] : layouts) {
            if (!option_text.empty() && index < large) {
                continue;
            }
            const std::vector<std::string> option = option_text.empty()
                                                        ? std::vector<std::string>{}
                                                        : std::vector<std::string>{option_text};
            const whole_forms as_file = whole(text, layout, "f.c");
            const whole_forms as_input = whole(text, layout, "<stdin>");
            const bool changes = as_file.new_text != text;
            auto run = [&](std::vector<std::string> args, bool from_stdin) {
                args.insert(args.begin(), option.begin(), option.end());
                write_file(dir + "/f.c", text);
                launch setup;
                setup.stdin_fd = from_stdin ? open((dir + "/f.c").c_str(), O_RDONLY) : -1;
                run_result result = run_tool(dir, args, setup);
                if (setup.stdin_fd >= 0) {
                    close(setup.stdin_fd);
                }
                EXPECT_EQ(result.err, "");
                return result;
            };
            run_result filtered = run({"-"}, true);
            EXPECT_EQ(filtered.status, 0);
            EXPECT_EQ(filtered.out, as_input.new_text);
            run_result checked = run({"--check", "-"}, true);
            EXPECT_EQ(checked.status, changes ? 1 : 0);
            EXPECT_EQ(checked.out, changes ? "<stdin>\n" : "");
            run_result diffed = run({"--diff", "-"}, true);
            EXPECT_EQ(diffed.status, changes ? 1 : 0);
            EXPECT_EQ(diffed.out, as_input.diff);
            checked = run({"--check", "f.c"}, false);
            EXPECT_EQ(checked.out, changes ? "f.c\n" : "");
            diffed = run({"--diff", "f.c"}, false);
            EXPECT_EQ(diffed.out, as_file.diff);
            EXPECT_EQ(run({"--no-backup", "f.c"}, false).status, 0);
            EXPECT_EQ(read_file(dir + "/f.c"), as_file.new_text);
            EXPECT_EQ(list_dir(dir), std::vector<std::string>{"f.c"});
        }
    }
    remove_tree(dir);
}

// Random ranges over a text of `lines` lines, some past its end.
std::vector<line_range> random_ranges(std::mt19937& random, std::uint64_t lines) {
    std::uniform_int_distribution<std::uint64_t> line(1, lines + 3);
    std::vector<line_range> ranges(std::uniform_int_distribution<int>(1, 4)(random));
    for (line_range& range : ranges) {
        range.first = line(random);
        range.last = range.first + std::uniform_int_distribution<std::uint64_t>(0, 6)(random);
    }
    return ranges;
}

// `line` without the whitespace at its ends.
std::string_view trimmed(std::string_view line) {
    const char* const space = " \t\r\n";
    std::size_t first = line.find_first_not_of(space);
    return first == std::string_view::npos
               ? std::string_view()
               : line.substr(first, line.find_last_not_of(space) + 1 - first);
}

bool in_ranges(const std::vector<line_range>& ranges, std::uint64_t number) {
    return std::any_of(ranges.begin(), ranges.end(), [number](const line_range& range) {
        return range.first <= number && number <= range.last;
    });
}

// A comment whose `/*` line the ranges move and whose next line they leave as it is: the line
// left as it is counts as evidence against where the `/*` now stands, as the next run with the
// same ranges will see the two, so that run judges the text as this one did and moves nothing
// more. (Measured against where the `/*` stood, the first run kept the last line four columns
// in and the second moved it to two.) A case the property test below found.
TEST(LineStream, RangesAroundACommentLeftAsItIsAreAFixedPoint) {
    const std::string text = "f(a,\n/*\nx\n*/\n    b);\n";
    const std::vector<line_range> ranges = {{2, 2}, {5, 5}};
    std::string once, twice;
    indent_text(text, {indent_style::aligned}, &once, nullptr, &ranges);
    indent_text(once, {indent_style::aligned}, &twice, nullptr, &ranges);
    EXPECT_EQ(once, "f(a,\n  /*\nx\n*/\n  b);\n");
    EXPECT_EQ(twice, once);
}

// In the aligned style a continuation line or a comment line inside a range is placed from its
// statement's first line or its `/*` as that line now stands: left as it is outside the range,
// the line in the range follows it, not where the whole text's run would put the two.
TEST(LineStream, AlignedRangesFollowTheLinesBeforeThemAsTheyStand) {
    const std::string text = "int f(void)\n{\nx = g(a,\nb);\n/* one\n* two\n*/\n}\n";
    std::string whole, ranged, both;
    indent_text(text, {indent_style::aligned}, &whole);
    EXPECT_EQ(whole,
              "int f(void)\n{\n    x = g(a,\n          b);\n    /* one\n     * two\n     */\n}\n");
    const std::vector<line_range> ranges = {{4, 4}, {6, 7}};
    indent_text(text, {indent_style::aligned}, &ranged, nullptr, &ranges);
    EXPECT_EQ(ranged, "int f(void)\n{\nx = g(a,\n      b);\n/* one\n * two\n */\n}\n");
    // With the first lines in the ranges too, the lines come out as in the whole run.
    const std::vector<line_range> with_first_lines = {{3, 7}};
    indent_text(text, {indent_style::aligned}, &both, nullptr, &with_first_lines);
    EXPECT_EQ(both, whole);
}

// With ranges, a line outside them comes out as it is, in every form. In the default style a
// line inside comes out as the whole text's run writes it; the aligned style counts levels as
// the whole text does too, but places a continuation or comment line from where the lines
// before it stand, kept or not, and only moves whitespace at the ends of lines. The same ranges
// on the result change nothing more (unless a dropped blank line moved lines into them).
TEST(LineStream, RangesChangeOnlyTheirLinesAsTheWholeTextWould) {
    unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const house_style layouts[] = {
        {indent_style::plain, false}, {indent_style::plain, true}, {indent_style::aligned, false}};
    std::string dir = make_scratch_dir();
    for (int round = 0; round < 300; ++round) {
        const std::string text = generated_source(random, 200);
        const house_style& layout = layouts[round % std::size(layouts)];
        std::vector<line_fate> whole_fates, ranged_fates;
        std::string whole_text, ranged_text;
        indent_text(text, layout, &whole_text, &whole_fates);
        std::vector<line_range> ranges = random_ranges(random, whole_fates.size());
        indent_text(text, layout, &ranged_text, &ranged_fates, &ranges);
        SCOPED_TRACE("round " + std::to_string(round) + ":\n" + text);
        ASSERT_EQ(ranged_fates.size(), whole_fates.size());
        bool dropped = false;
        bool same_so_far = true;  // every line before this one came out as in the whole run
        for (std::size_t index = 0; index < whole_fates.size(); ++index) {
            const line_fate& fate = ranged_fates[index];
            if (in_ranges(ranges, index + 1) && layout.style == indent_style::plain) {
                ASSERT_EQ(fate.new_line, whole_fates[index].new_line) << "line " << index + 1;
                dropped = dropped || fate.dropped;
            } else if (in_ranges(ranges, index + 1)) {
                ASSERT_EQ(trimmed(fate.new_line), trimmed(fate.old_line)) << "line " << index + 1;
                // A line is placed from the lines before it as they now stand: when those are
                // what the whole run wrote, so is it.
                if (same_so_far) {
                    ASSERT_EQ(fate.new_line, whole_fates[index].new_line) << "line " << index + 1;
                }
            } else {
                ASSERT_EQ(fate.new_line, fate.old_line) << "line " << index + 1;
            }
            same_so_far = same_so_far && fate.new_line == whole_fates[index].new_line;
        }
        std::string again;
        indent_text(ranged_text, layout, &again, nullptr, &ranges);
        if (!dropped) {
            ASSERT_EQ(again, ranged_text);
        }
        if (round % 30 == 0) {  // the built tool, as the filter and as --diff of a file
            std::vector<std::string> args;
            for (const line_range& range : ranges) {
                args.push_back("--lines=" + std::to_string(range.first) + ":" +
                               std::to_string(range.last));
            }
            if (layout.bare_blank_lines) {
                args.push_back("--bare-blank-lines");
            }
            if (layout.style == indent_style::aligned) {
                args.push_back("--style=aligned");
            }
            write_file(dir + "/f.c", text);
            launch setup;
            setup.stdin_fd = open((dir + "/f.c").c_str(), O_RDONLY);
            args.push_back("-");
            EXPECT_EQ(run_tool(dir, args, setup).out, ranged_text);
            close(setup.stdin_fd);
            args.back() = "--diff";
            args.push_back("f.c");
            EXPECT_EQ(run_tool(dir, args).out, unified_diff("f.c", ranged_fates));
        }
    }
    remove_tree(dir);
}

// Sets TMPDIR for the spools of one test and puts it back afterwards.
class Spool : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = make_scratch_dir();
        const char* before = std::getenv("TMPDIR");
        had_tmpdir_ = before != nullptr;
        tmpdir_before_ = had_tmpdir_ ? before : "";
        setenv("TMPDIR", dir_.c_str(), 1);
        file_.ops = &install_fake_disk();
    }
    void TearDown() override {
        spill_close(&file_);
        if (had_tmpdir_) {
            setenv("TMPDIR", tmpdir_before_.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
        remove_tree(dir_);
    }

    // Puts pieces of every size, from one byte to more than the bound, into `text`; gives
    // what they make together.
    static std::string put_pieces(spool* text, char first) {
        std::string all;
        char next = first;
        for (std::size_t size : {std::size_t{1}, std::size_t{100}, SPOOL_HELD_BYTES - 1,
                                 std::size_t{7}, 2 * SPOOL_HELD_BYTES + 3, std::size_t{5000}}) {
            std::string piece(size, next++);
            spool_put(text, piece);
            all += piece;
        }
        return all;
    }

    std::string dir_;
    bool had_tmpdir_ = false;
    std::string tmpdir_before_;
    spill_file file_;
};

TEST_F(Spool, HoldsEveryByteInOrderWhetherInMemoryOrSpilled) {
    spool first;
    first.file = &file_;
    spool second;
    second.file = &file_;
    std::string expected = put_pieces(&first, 'a');
    const std::string second_text = put_pieces(&second, 'k');
    EXPECT_FALSE(first.spilled.empty());
    EXPECT_LT(first.held.size(), SPOOL_HELD_BYTES);
    EXPECT_GT(call_count(disk_call::pwrite, dir_), 0);
    EXPECT_EQ(list_dir(dir_), std::vector<std::string>{});  // the spill file has no name
    spool_move(&first, &second);
    expected += second_text;
    spool_put(&first, "end");
    expected += "end";
    EXPECT_TRUE(spool_empty(second));
    EXPECT_EQ(spool_text(first), expected);
}

// Where no temporary file can be made, or written, everything stays in memory, whole.
TEST_F(Spool, StaysInMemoryWhereNoTemporaryFileCanBeHad) {
    for (bool made : {false, true}) {
        SCOPED_TRACE(made ? "the file refuses a write" : "no file can be made");
        file_.ops = &install_fake_disk();
        if (made) {
            fail_call(disk_call::pwrite, dir_, ENOSPC, 1);  // the second spill fails
        } else {
            setenv("TMPDIR", (dir_ + "/missing").c_str(), 1);
        }
        spool text;
        text.file = &file_;
        const std::string expected = put_pieces(&text, 'a');
        EXPECT_EQ(spool_text(text), expected);
        spill_close(&file_);
        setenv("TMPDIR", dir_.c_str(), 1);
    }
}

// Finished spools keep their bytes in memory only up to a budget shared by all; the rest go to
// the file.
TEST_F(Spool, SettledSpoolsShareABudgetOfMemory) {
    std::vector<spool> texts(3);
    for (spool& text : texts) {
        text.file = &file_;
        spool_put(&text, std::string(100, 'x'));
        spool_settle(&text, 250);
    }
    EXPECT_TRUE(texts[0].spilled.empty());
    EXPECT_TRUE(texts[1].spilled.empty());
    EXPECT_TRUE(texts[2].held.empty());
    for (const spool& text : texts) {
        EXPECT_EQ(spool_text(text), std::string(100, 'x'));
    }
}

}  // namespace
