#include "test_support.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "indenter/indenter.h"

const char BANNER[] =
    "Braxle : C program source reforming in indentation\n"
    "  -- ver 1.02 6May2003 --\n"
    "  -- four spaces a level, in place --\n";
const char PRESS_RETURN[] = "Press <return key> to terminate\n";
const char OLD_TEXT[] = "int f()\n{\n\treturn 0;  \n}\n";
const char NEW_TEXT[] = "int f()\n{\n    return 0;\n}\n";

std::string error_output(const std::string& texts) {
    return BANNER + texts + PRESS_RETURN;
}

std::string new_text_kept_message(const std::string& src, const std::string& tmp) {
    return "** error ** can't replace <" + src + ">: its new text is in <" + tmp + ">\n";
}

std::string make_scratch_dir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/braxle-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
        return "/nonexistent";
    }
    return buffer.data();
}

void remove_tree(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "cannot read " << path;
        return "";
    }
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) {
        ADD_FAILURE() << "cannot write " << path;
    }
}

bool entry_exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> list_dir(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) {
        ADD_FAILURE() << "cannot list " << path;
        return names;
    }
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

std::string repeat_text(const std::string& text, int times) {
    std::string result;
    result.reserve(text.size() * static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i) {
        result += text;
    }
    return result;
}

bool append_to_string(void* context, const char* bytes, std::size_t count) {
    static_cast<std::string*>(context)->append(bytes, count);
    return true;
}

indent_result reindent_text(const std::string& text) {
    indent_result result;
    static text_sink output;
    static text_sink trace;
    sink_open(&output, append_to_string, &result.output);
    sink_open(&trace, append_to_string, &result.trace);
    reset_indenter_state();
    text_sink* saved_trace = trace_sink;
    trace_sink = &trace;
    char line[LINE_BUF_SIZE];
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t newline = text.find('\n', start);
        std::size_t end = newline == std::string::npos ? text.size() : newline + 1;
        if (end - start > static_cast<std::size_t>(MAX_LINE_CHARS) + 1) {
            ADD_FAILURE() << "test line longer than the indenter takes";
            break;
        }
        std::memcpy(line, text.data() + start, end - start);
        line[end - start] = '\0';
        indent_line(line, &output);
        start = end;
    }
    sink_flush(&output);
    sink_flush(&trace);
    trace_sink = saved_trace;
    return result;
}

std::string read_fixture(const std::string& name) {
    return read_file(std::string(BRAXLE_FIXTURE_DIR) + "/" + name);
}
