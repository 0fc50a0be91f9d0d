// How well the aligned style keeps and repairs a layout, measured against reference files (C
// formatted by astyle, as bench/quality.sh makes them). For each reference it runs the aligned
// style on the text as it is (the fixed point), with every line's leading whitespace removed,
// and with it replaced by 0 to 12 random spaces (the repairs), and counts the lines that come
// out equal to the reference, per kind of line. Lines inside a string literal continued over a
// backslash line end are data and are not damaged.
//
//   quality_check FILE...                 the three measures over the FILEs
//   quality_check --damage MODE SEED      standard input damaged (strip or random) to output
//   quality_check --compare REF OTHER...  lines of each OTHER equal to REF, in pairs
//   quality_check --own STYLE FILE...     the lines the aligned style keeps in the house style
//                                         STYLE (as --guess-style names it: "indent = 2,
//                                         tab-width = 8, use-tabs, ...")
//   quality_check --list MODE FILE...     the lines that differ after the repair MODE (kept,
//                                         strip or random), each with its kind, the reference
//                                         line and the aligned style's line

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "indenter/aligned/aligned.h"
#include "indenter/line_rules.h"

namespace {

enum line_kind { STATEMENT, CONTINUATION, COMMENT, PREPROCESSOR, BLANK, KINDS };
const char* const kind_names[KINDS] = {"statement start", "continuation", "comment", "preprocessor",
                                       "blank"};

struct tally {
    std::uint64_t lines[KINDS] = {};
    std::uint64_t equal[KINDS] = {};
    std::uint64_t unsettled = 0;  // lines that a second run of the style changes
};

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t newline = text.find('\n', start);
        std::size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

bool append(void* context, const char* bytes, std::size_t count) {
    static_cast<std::string*>(context)->append(bytes, count);
    return true;
}

// The aligned style's text of `text`, in the house style `layout` (four spaces when none); with
// `kinds`, the kind of each line as the reference shows it, read from the state before the line.
std::string align_text(std::string_view text, std::vector<line_kind>* kinds,
                       const house_style* layout = nullptr) {
    std::string result;
    auto sink = std::make_unique<text_sink>();
    sink_open(sink.get(), append, &result);
    auto state = std::make_unique<aligned_state>();
    if (layout != nullptr) {
        align_start(state.get(), layout->indent_width, layout->indent_tabs, layout->tab_width,
                    layout->indent_braces, layout->use_tabs);
        state->keep_mixed_indent = layout->keep_mixed_indent;
    }
    for (std::string_view line : split_lines(text)) {
        if (kinds != nullptr) {
            std::size_t first = line.find_first_not_of(" \t\r\n");
            line_kind kind = STATEMENT;
            if (first == std::string_view::npos) {
                kind = BLANK;
            } else if (state->in_directive || line[first] == '#') {
                kind = PREPROCESSOR;
            } else if (state->in_comment || line.substr(first, 2) == "/*" ||
                       line.substr(first, 2) == "//") {
                kind = COMMENT;
            } else if (state->nest.stmt_open && line[first] != '{' && line[first] != '}') {
                kind = CONTINUATION;
            }
            kinds->push_back(kind);
        }
        align_line(state.get(), line.data(), line.size(), sink.get());
    }
    sink_flush(sink.get());
    return result;
}

bool discard(void*, const char*, std::size_t) {
    return true;
}

// Which lines of `text` are inside a string literal continued over a backslash line end: their
// leading whitespace is part of the string, not indentation.
std::vector<bool> string_data_lines(std::string_view text) {
    std::vector<bool> data;
    auto sink = std::make_unique<text_sink>();
    sink_open(sink.get(), discard, nullptr);
    auto state = std::make_unique<aligned_state>();
    for (std::string_view line : split_lines(text)) {
        data.push_back(state->in_string);
        align_line(state.get(), line.data(), line.size(), sink.get());
    }
    return data;
}

// Damages the indentation of every line of `text`, but for the lines inside a string literal
// (changing those would change the program, and no formatter may put them back).
std::string damage(std::string_view text, bool random, std::mt19937* generator) {
    std::string result;
    const std::vector<bool> string_data = string_data_lines(text);
    std::size_t index = 0;
    for (std::string_view line : split_lines(text)) {
        if (string_data[index++]) {
            result.append(line);
            continue;
        }
        std::size_t first = line.find_first_not_of(" \t");
        line.remove_prefix(first == std::string_view::npos ? line.size() : first);
        if (random) {
            result.append(std::uniform_int_distribution<int>(0, 12)(*generator), ' ');
        }
        result.append(line);
    }
    return result;
}

void count(const std::vector<line_kind>& kinds, std::string_view reference, std::string_view got,
           tally* into) {
    std::vector<std::string_view> want = split_lines(reference);
    std::vector<std::string_view> have = split_lines(got);
    for (std::size_t index = 0; index < kinds.size(); ++index) {
        ++into->lines[kinds[index]];
        if (index < have.size() && index < want.size()) {
            std::string_view a = want[index];
            std::string_view b = have[index];
            if (a.find_first_not_of(" \t\r\n") == std::string_view::npos) {
                a = "\n";  // a blank line compares as its line end alone
            }
            into->equal[kinds[index]] += a == b;
        }
    }
}

// Counts the lines of `once` that a second run changes: the style must leave its output be.
void count_unsettled(const std::string& once, tally* into) {
    std::vector<std::string_view> first = split_lines(once);
    std::string twice = align_text(once, nullptr);
    std::vector<std::string_view> second = split_lines(twice);
    for (std::size_t index = 0; index < first.size(); ++index) {
        into->unsettled += index >= second.size() || first[index] != second[index];
    }
}

void print(const char* title, const tally& figures) {
    std::uint64_t lines = 0, equal = 0;
    std::printf("%s\n", title);
    for (int kind = 0; kind < KINDS; ++kind) {
        lines += figures.lines[kind];
        equal += figures.equal[kind];
        double share =
            figures.lines[kind] ? 100.0 * figures.equal[kind] / figures.lines[kind] : 100;
        std::printf("  %-16s %8llu lines  %8.3f%% equal  %7llu differ\n", kind_names[kind],
                    static_cast<unsigned long long>(figures.lines[kind]), share,
                    static_cast<unsigned long long>(figures.lines[kind] - figures.equal[kind]));
    }
    std::printf("  %-16s %8llu lines  %8.3f%% equal  %7llu differ\n", "all",
                static_cast<unsigned long long>(lines), lines ? 100.0 * equal / lines : 100,
                static_cast<unsigned long long>(lines - equal));
    if (figures.unsettled > 0) {
        std::printf("  LINES CHANGED BY A SECOND RUN: %llu\n",
                    static_cast<unsigned long long>(figures.unsettled));
    }
}

std::string read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Prints each line of `got` that differs from `reference`: where it is, its kind, and both lines.
void list_differences(const char* path, const std::vector<line_kind>& kinds,
                      std::string_view reference, std::string_view got) {
    std::vector<std::string_view> want = split_lines(reference);
    std::vector<std::string_view> have = split_lines(got);
    for (std::size_t index = 0; index < kinds.size() && index < want.size(); ++index) {
        std::string_view a = want[index];
        std::string_view b = index < have.size() ? have[index] : std::string_view();
        if (a.find_first_not_of(" \t\r\n") == std::string_view::npos) {
            a = "\n";
        }
        if (a != b) {
            std::printf("%s:%zu: %s\n  want|%.*s  have|%.*s", path, index + 1,
                        kind_names[kinds[index]], static_cast<int>(a.size()), a.data(),
                        static_cast<int>(b.size()), b.data());
        }
    }
}

// The house style `text` names, as --guess-style labels it: "indent = N" or "indent = tab",
// "tab-width = N", and the words use-tabs, indent-braces and keep-mixed-indent, with commas.
house_style labelled_style(std::string_view text) {
    house_style layout;
    layout.style = indent_style::aligned;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        std::string_view part =
            text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
        while (!part.empty() && part.front() == ' ') {
            part.remove_prefix(1);
        }
        if (part == "indent = tab") {
            layout.indent_tabs = true;
        } else if (part.substr(0, 9) == "indent = ") {
            layout.indent_width = std::stoi(std::string(part.substr(9)));
        } else if (part.substr(0, 12) == "tab-width = ") {
            layout.tab_width = std::stoi(std::string(part.substr(12)));
        }
        layout.use_tabs = layout.use_tabs || part == "use-tabs";
        layout.indent_braces = layout.indent_braces || part == "indent-braces";
        layout.keep_mixed_indent = layout.keep_mixed_indent || part == "keep-mixed-indent";
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    return layout;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::string_view(argv[1]) == "--damage") {
        std::mt19937 generator(static_cast<unsigned>(std::stoul(argv[3])));
        std::string text((std::istreambuf_iterator<char>(std::cin)),
                         std::istreambuf_iterator<char>());
        std::cout << damage(text, std::string_view(argv[2]) == "random", &generator);
        return 0;
    }
    if (argc >= 2 && std::string_view(argv[1]) == "--compare") {
        tally figures;
        for (int index = 2; index + 1 < argc; index += 2) {
            std::string reference = read_file(argv[index]);
            std::vector<line_kind> kinds;
            align_text(reference, &kinds);
            count(kinds, reference, read_file(argv[index + 1]), &figures);
        }
        print("compared with the reference", figures);
        return 0;
    }
    if (argc >= 3 && std::string_view(argv[1]) == "--own") {
        const house_style layout = labelled_style(argv[2]);
        tally figures;
        for (int index = 3; index < argc; ++index) {
            std::string text = read_file(argv[index]);
            std::vector<line_kind> kinds;
            std::string kept = align_text(text, &kinds, &layout);
            count(kinds, text, kept, &figures);
        }
        print((std::string("kept as they are, with ") + argv[2]).c_str(), figures);
        return 0;
    }
    if (argc >= 3 && std::string_view(argv[1]) == "--list") {
        std::string_view mode = argv[2];
        std::mt19937 generator(12345);
        for (int index = 3; index < argc; ++index) {
            std::string reference = read_file(argv[index]);
            std::vector<line_kind> kinds;
            std::string kept = align_text(reference, &kinds);
            std::string got =
                mode == "kept"
                    ? kept
                    : align_text(damage(reference, mode == "random", &generator), nullptr);
            list_differences(argv[index], kinds, reference, got);
        }
        return 0;
    }
    tally fixed, stripped, shuffled;
    std::mt19937 generator(12345);
    for (int index = 1; index < argc; ++index) {
        std::string reference = read_file(argv[index]);
        std::vector<line_kind> kinds;
        std::string kept = align_text(reference, &kinds);
        count(kinds, reference, kept, &fixed);
        std::string repaired = align_text(damage(reference, false, &generator), nullptr);
        count(kinds, reference, repaired, &stripped);
        count_unsettled(repaired, &stripped);
        repaired = align_text(damage(reference, true, &generator), nullptr);
        count(kinds, reference, repaired, &shuffled);
        count_unsettled(repaired, &shuffled);
        count_unsettled(kept, &fixed);
    }
    print("fixed point: the reference as it is", fixed);
    print("repair: leading whitespace removed", stripped);
    print("repair: leading whitespace replaced by 0 to 12 spaces", shuffled);
    return 0;
}
