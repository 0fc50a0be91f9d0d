// Re-indenting real C headers changes only white space and blank lines, and a second pass
// changes nothing.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "driver/line_reader.h"
#include "indenter/indenter.h"
#include "test_support.h"

namespace {

// Re-indents the file at `path` as a run of the tool does; false when the reader refuses it.
bool reindent_file(const std::string& path, std::string* output) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        return false;
    }
    static line_reader reader;
    static text_sink sink;
    reader_open(&reader, fd);
    sink_open(&sink, append_to_string, output);
    reset_indenter_state();
    trace_sink = nullptr;
    char line[LINE_BUF_SIZE];
    read_result result;
    while ((result = read_line(&reader, line)) == read_result::line) {
        indent_line(line, &sink);
    }
    sink_flush(&sink);
    close(fd);
    return result == read_result::end;
}

// The text's lines that are not blank, with every space and tab taken out.
std::vector<std::string> visible_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string current;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n') {
            if (!current.empty()) {
                lines.push_back(current);
            }
            current.clear();
        } else if (text[i] != ' ' && text[i] != '\t') {
            current += text[i];
        }
    }
    return lines;
}

TEST(HeadersProperty, OnlyWhiteSpaceChangesAndASecondPassIsStable) {
    int checked = 0;
    std::error_code walk_error;
    auto options = std::filesystem::directory_options::skip_permission_denied;
    for (auto it =
             std::filesystem::recursive_directory_iterator("/usr/include", options, walk_error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(walk_error)) {
        if (walk_error || !it->is_regular_file() || it->path().extension() != ".h") {
            continue;
        }
        std::string path = it->path().string();
        std::string first_pass;
        if (!reindent_file(path, &first_pass)) {
            continue;  // a file the tool refuses
        }
        std::string scratch = make_scratch_dir();
        write_file(scratch + "/once.h", first_pass);
        std::string second_pass;
        ASSERT_TRUE(reindent_file(scratch + "/once.h", &second_pass)) << path;
        remove_tree(scratch);

        std::string original = read_file(path);
        ASSERT_EQ(visible_lines(first_pass), visible_lines(original)) << path;
        ASSERT_EQ(second_pass, first_pass) << path;
        ++checked;
    }
    EXPECT_GT(checked, 100) << "too few headers found under /usr/include";
}

}  // namespace
