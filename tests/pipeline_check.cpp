#include "pipeline_check.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "driver/file_ops.h"
#include "driver/line_reader.h"
#include "indenter/indenter.h"

namespace {

// The source the reader reads, served from memory through the file-operations table.
std::string_view memory_source;
std::size_t memory_offset = 0;
std::size_t memory_read_size = 1;

ssize_t read_memory(int, void* bytes, std::size_t count) {
    std::size_t part = std::min({count, memory_read_size, memory_source.size() - memory_offset});
    std::memcpy(bytes, memory_source.data() + memory_offset, part);
    memory_offset += part;
    return static_cast<ssize_t>(part);
}

bool append(void* context, const char* bytes, std::size_t count) {
    static_cast<std::string*>(context)->append(bytes, count);
    return true;
}

// What one pass of the pipeline gave.
struct pass_result {
    read_result ending;              ///< end, or why the reader stopped
    std::vector<std::string> lines;  ///< the lines as read
    std::vector<std::string> trace;  ///< the trace entry of each line
    std::string output;
};

pass_result run_pass(std::string_view source, std::size_t read_size) {
    static line_reader reader;
    static text_sink output_sink;
    static text_sink trace_output;
    static char line[LINE_BUF_SIZE];
    pass_result pass;
    file_ops from_memory = real_file_ops;
    from_memory.read = read_memory;
    const file_ops* saved_disk = disk;
    text_sink* saved_trace = trace_sink;
    disk = &from_memory;
    memory_source = source;
    memory_offset = 0;
    memory_read_size = read_size;

    reader_open(&reader, 0);
    sink_open(&output_sink, append, &pass.output);
    std::string trace_text;
    sink_open(&trace_output, append, &trace_text);
    trace_sink = &trace_output;
    reset_indenter_state();
    while ((pass.ending = read_line(&reader, line)) == read_result::line) {
        pass.lines.emplace_back(line);
        indent_line(line, &output_sink);
        sink_flush(&trace_output);  // so that this line's entry can be told from the next
        pass.trace.push_back(trace_text);
        trace_text.clear();
    }
    sink_flush(&output_sink);
    disk = saved_disk;
    trace_sink = saved_trace;
    return pass;
}

// A line as the indenter cleans it, without the carriage return of a CRLF ending.
std::string cleaned(const std::string& line, bool* crlf) {
    std::string text = line;
    *crlf = text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0;
    if (*crlf) {
        text.erase(text.size() - 2, 1);
    }
    std::replace(text.begin(), text.end(), '\t', ' ');
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text + "\n";
}

std::string line_failure(std::size_t index, const std::string& what) {
    return "line " + std::to_string(index + 1) + ": " + what;
}

// The trace entry of a line is its cleaned text with characters blanked, maybe cut short.
std::string check_trace_entry(const std::string& clean, const std::string& entry,
                              std::size_t index) {
    if (entry.size() > clean.size()) {
        return line_failure(index, "trace entry longer than the line");
    }
    for (std::size_t column = 0; column < entry.size(); ++column) {
        if (entry[column] != clean[column] && entry[column] != ' ') {
            return line_failure(index, "trace entry changes column " + std::to_string(column));
        }
    }
    std::size_t newline = entry.find('\n');
    if (newline != std::string::npos && newline + 1 != clean.size()) {
        return line_failure(index, "trace entry holds a newline before its end");
    }
    return "";
}

// The output lines, each with its newline.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t newline = text.find('\n', start);
        std::size_t end = newline == std::string::npos ? text.size() : newline + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

// Whether the output of `pass` may change on a second pass by design: a line that is not
// CRLF-ended but whose cleaning leaves a carriage return right before the newline (a CR then
// only spaces or tabs, or a CR ending the file) is written with a CRLF ending, which the next
// pass reads as one; that can change the line's blank test and a continuation backslash.
bool gains_a_crlf_ending(const pass_result& pass) {
    for (const std::string& line : pass.lines) {
        bool crlf = false;
        std::string clean = cleaned(line, &crlf);
        if (!crlf && clean.size() >= 2 && clean[clean.size() - 2] == '\r') {
            return true;
        }
    }
    return false;
}

std::string check_first_pass(const pass_result& pass) {
    if (pass.trace.size() != pass.lines.size()) {
        return "not one trace entry per line";
    }
    std::vector<std::string> expected;  // each kept line without its leading spaces
    bool prev_blank = true;
    for (std::size_t index = 0; index < pass.lines.size(); ++index) {
        bool crlf = false;
        std::string clean = cleaned(pass.lines[index], &crlf);
        std::string failure = check_trace_entry(clean, pass.trace[index], index);
        if (!failure.empty()) {
            return failure;
        }
        std::string text = clean.substr(clean.find_first_not_of(' '));
        bool blank = text == "\n";
        if (!(blank && prev_blank)) {
            text.pop_back();
            expected.push_back(text + (crlf ? "\r\n" : "\n"));
        }
        prev_blank = blank;
    }
    std::vector<std::string> written = split_lines(pass.output);
    if (written.size() != expected.size()) {
        return "output has " + std::to_string(written.size()) + " lines, expected " +
               std::to_string(expected.size());
    }
    for (std::size_t index = 0; index < written.size(); ++index) {
        std::size_t indent = written[index].find_first_not_of(' ');
        if (indent == std::string::npos ||
            written[index].compare(indent, std::string::npos, expected[index]) != 0) {
            return "output line " + std::to_string(index + 1) +
                   " differs in more than its indentation";
        }
        if (indent % INDENT_WIDTH != 0) {
            return "output line " + std::to_string(index + 1) + " indented by " +
                   std::to_string(indent) + " spaces";
        }
    }
    return "";
}

}  // namespace

std::string check_pipeline(std::string_view source, std::size_t read_size) {
    pass_result first = run_pass(source, read_size);
    std::string failure = check_first_pass(first);
    if (!failure.empty() || first.ending != read_result::end || gains_a_crlf_ending(first)) {
        return failure;
    }
    pass_result second = run_pass(first.output, read_size);
    if (second.ending == read_result::too_long) {
        return "";  // indentation took a line past the longest the reader takes
    }
    if (second.ending != read_result::end) {
        return "the output is refused on a second pass";
    }
    if (second.output != first.output) {
        return "a second pass changes the output";
    }
    return "";
}
