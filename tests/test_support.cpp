/*
 * Gives the tests their common ground: expected messages and texts, scratch directories and files,
 * a run of the indenter on a string in memory, main-like calls and pseudo-terminals. When a
 * helper's own work fails, it mostly records a test failure and returns a plain value such as an
 * empty string, so the calling test goes on and must not take that value for a result. Directories
 * and open descriptors that are handed out belong to the caller, who removes or closes them.
 */
#include "test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "indenter/plain/indenter.h"

const char BANNER[] =
    "Braxle : C program source reforming in indentation\n"
    "  -- ver 1.02 6May2003 --\n"
    "  -- four spaces a level, in place --\n";
const char PRESS_RETURN[] = "Press <return key> to terminate\n";
const char OLD_TEXT[] = "int f()\n{\n\treturn 0;  \n}\n";
// OLD_TEXT with its tab turned into four spaces and the two spaces after the semicolon dropped.
const char NEW_TEXT[] = "int f()\n{\n    return 0;\n}\n";

// `texts` goes between the banner and the prompt as it is, so each message in it must bring its
// own newline.
std::string error_output(const std::string& texts) {
    return BANNER + texts + PRESS_RETURN;
}

std::string new_text_kept_message(const std::string& src, const std::string& tmp) {
    return "** error ** can't replace <" + src + ">: its new text is in <" + tmp + ">\n";
}

std::string make_scratch_dir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/braxle-test-XXXXXX";
    // mkdtemp writes the name it chose over the X's, so it needs a writable buffer that ends in a
    // null character.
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
    // The form with an error code does not throw, so cleaning up cannot break a test, even when
    // the tree is already gone.
    std::filesystem::remove_all(path, ignored);
}

std::string read_file(const std::string& path) {
    // Binary mode keeps each byte as it is, so that line ends can be compared exactly.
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

void write_file_early_in_a_second(const std::string& path, const std::string& content) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_nsec > 500000000) {
        // Sleeps until about 10 ms into the next second: at 700000000 ns it waits 310000000 ns.
        // Either way nearly half a second or more is left for the caller before the second
        // changes.
        std::this_thread::sleep_for(std::chrono::nanoseconds(1010000000 - now.tv_nsec));
    }
    write_file(path, content);
}

// File times come from the kernel's coarse clock, which moves a tick (a few milliseconds) at a
// time: an edit within the same tick would have the same times as the text it replaced.
void rewrite_in_place(const std::string& path, const std::string& content, bool times_put_back) {
    struct stat before;
    if (stat(path.c_str(), &before) != 0) {
        ADD_FAILURE() << "cannot stat " << path << ": " << std::strerror(errno);
        return;
    }
    struct timespec now;
    // Waits for the clock to pass the change time, not the modification time, because utimensat
    // can set the latter to any value.
    while (clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0 &&
           (now.tv_sec < before.st_ctim.tv_sec ||
            (now.tv_sec == before.st_ctim.tv_sec && now.tv_nsec <= before.st_ctim.tv_nsec))) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Without O_CREAT, and with no rename, the file keeps its inode, so only its content and times
    // can show the edit.
    int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0 ||
        write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
        ADD_FAILURE() << "cannot rewrite " << path << ": " << std::strerror(errno);
    }
    close(fd);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    // Puts back the access and modification times only. The change time still moves on, as the
    // kernel sets it for this call too.
    if (times_put_back && utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
        ADD_FAILURE() << "cannot put back the times of " << path << ": " << std::strerror(errno);
    }
}

bool entry_exists(const std::string& path) {
    struct stat info;
    // lstat does not follow links, so a symbolic link whose target is gone still counts as an
    // entry.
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
    // readdir promises no order, so the names are sorted to let tests compare whole lists.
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

namespace {

// A string that takes at most `limit` bytes; past that, the write fails and the sink stops.
struct capped_string {
    std::string* text;
    std::size_t limit;
};

bool append_within_limit(void* context, const char* bytes, std::size_t count) {
    capped_string* target = static_cast<capped_string*>(context);
    // All or nothing: a piece that would pass the limit is refused whole, and the text keeps what
    // it had.
    if (target->text->size() + count > target->limit) {
        return false;
    }
    target->text->append(bytes, count);
    return true;
}

}  // namespace

indent_result reindent_text(const std::string& text, bool bare_blank_lines) {
    indent_result result;
    auto output = std::make_unique<text_sink>();
    auto trace = std::make_unique<text_sink>();
    // Indentation can make a text many times longer, but a fault in the indenter must fail the
    // test rather than fill the memory.
    capped_string output_target{&result.output, 64 * text.size() + (1u << 20)};
    capped_string trace_target{&result.trace, text.size() + 1024};
    sink_open(output.get(), append_within_limit, &output_target);
    sink_open(trace.get(), append_within_limit, &trace_target);
    // One state serves all the lines, since the indentation of a line depends on the lines before
    // it.
    indenter_state state;
    state.trace_sink = trace.get();
    state.bare_blank_lines = bare_blank_lines;
    std::vector<char> line;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t newline = text.find('\n', start);
        // A line includes its newline. A last line without one runs to the end of the text, which
        // also ends the loop.
        std::size_t end = newline == std::string::npos ? text.size() : newline + 1;
        line.assign(text.begin() + static_cast<std::ptrdiff_t>(start),
                    text.begin() + static_cast<std::ptrdiff_t>(end));
        line.push_back('\0');
        line.push_back('\0');  // room for the newline a last line may lack
        indent_line(&state, line.data(), output.get());
        start = end;
    }
    // The sinks may still hold bytes, so both are flushed before `result` is returned.
    if (!sink_flush(output.get()) || !sink_flush(trace.get())) {
        ADD_FAILURE() << "the indenter's output grew past any sensible size";
    }
    return result;
}

std::string read_fixture(const std::string& name) {
    return read_file(std::string(BRAXLE_FIXTURE_DIR) + "/" + name);
}

int call_with_args(std::vector<std::string> args,
                   const std::function<int(int argc, char** argv)>& main_like) {
    std::vector<char*> argv;
    // Has to come before the pointers are collected, because inserting moves the strings. `args`
    // is a copy, so main_like may write to its arguments without touching the caller's.
    args.insert(args.begin(), "braxle");
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    return main_like(static_cast<int>(args.size()), argv.data());
}

bool open_terminal(int* terminal, int* screen, unsigned short rows) {
    *terminal = posix_openpt(O_RDWR | O_NOCTTY);
    // The screen side can be opened only after grantpt and unlockpt have succeeded.
    if (*terminal < 0 || grantpt(*terminal) != 0 || unlockpt(*terminal) != 0) {
        ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
        return false;
    }
    *screen = open(ptsname(*terminal), O_RDWR | O_NOCTTY);
    struct winsize size = {};
    size.ws_row = rows;
    size.ws_col = 80;
    struct termios raw;
    if (*screen < 0 || ioctl(*screen, TIOCSWINSZ, &size) != 0 || tcgetattr(*screen, &raw) != 0) {
        ADD_FAILURE() << "cannot set up the pseudo-terminal: " << std::strerror(errno);
        return false;
    }
    // Raw mode turns off echo, line editing and the change of newline to CR LF, so the bytes that
    // arrive are the ones that were written.
    cfmakeraw(&raw);
    return tcsetattr(*screen, TCSANOW, &raw) == 0;
}

// Runs `round` until it returns true, five times at most. Each call must therefore set up its own
// start, as an earlier one may have got only part of the way.
bool in_one_second(const std::function<bool()>& round) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (round()) {
            return true;
        }
    }
    return false;
}
