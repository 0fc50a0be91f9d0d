#include "pipeline_check.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "indenter/plain/indenter.h"
#include "indenter/plain/lexer.h"
#include "replace/file_ops.h"
#include "runs/text/line_reader.h"

namespace {

// The source the reader reads, served from memory through the file-operations table; one per
// thread, so that checks can run side by side.
struct memory_file {
    std::string_view source;
    std::size_t offset = 0;
    std::size_t read_size = 1;
};
thread_local memory_file memory;

ssize_t read_memory(int, void* bytes, std::size_t count) {
    std::size_t part = std::min({count, memory.read_size, memory.source.size() - memory.offset});
    std::memcpy(bytes, memory.source.data() + memory.offset, part);
    memory.offset += part;
    return static_cast<ssize_t>(part);
}

bool append(void* context, const char* bytes, std::size_t count) {
    static_cast<std::string*>(context)->append(bytes, count);
    return true;
}

// What one pass of the pipeline gave.
struct pass_result {
    read_result ending;                ///< end, or why the reader stopped
    std::vector<std::string> lines;    ///< the lines as read
    std::vector<std::string> trace;    ///< the trace entry of each line
    std::vector<std::string> written;  ///< what each line wrote
    std::string output;
};

pass_result run_pass(std::string_view source, std::size_t read_size) {
    auto reader = std::make_unique<line_reader>();
    auto output_sink = std::make_unique<text_sink>();
    auto trace_output = std::make_unique<text_sink>();
    std::vector<char> line;
    pass_result pass;
    file_ops from_memory = real_file_ops;
    from_memory.read = read_memory;
    memory = {source, 0, read_size};

    reader_open(reader.get(), &from_memory, 0);
    std::string written;
    sink_open(output_sink.get(), append, &written);
    std::string trace_text;
    sink_open(trace_output.get(), append, &trace_text);
    indenter_state state;
    state.trace_sink = trace_output.get();
    while ((pass.ending = read_line(reader.get(), &line)) == read_result::line) {
        pass.lines.emplace_back(line.data());
        indent_line(&state, line.data(), output_sink.get());
        // Flushed after every line, so that each line's part can be told from the next.
        sink_flush(trace_output.get());
        sink_flush(output_sink.get());
        pass.trace.push_back(trace_text);
        pass.written.push_back(written);
        pass.output += written;
        trace_text.clear();
        written.clear();
    }
    return pass;
}

// A line cleaned as the tool cleans it, worked out here without the indenter's code: every tab
// a space, the trailing spaces gone and the line ended by a newline; the carriage return of a
// CRLF ending is set aside, and `crlf` tells whether there was one.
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

// Adds `delta` to `level` within the limits of a 32-bit level.
std::int32_t add_within_limits(std::int32_t level, std::int64_t delta) {
    std::int64_t sum = static_cast<std::int64_t>(level) + delta;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        sum, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The plain procedure for one line, with none of the indenter's shortcuts: all four masking
// passes on every line, in their order, braces counted and the label test taken on every
// line. Gives the line's trace entry and what it writes.
std::pair<std::string, std::string> reference_line(indenter_state* state, const std::string& line) {
    bool crlf = false;
    const std::string copy = cleaned(line, &crlf);
    std::vector<char> buffer(copy.begin(), copy.end());
    buffer.push_back('\0');
    mask_brace_literals(state, buffer.data());
    mask_string_literals(state, buffer.data());
    mask_block_comments(state, buffer.data());
    cut_line_comment(state, buffer.data());
    const std::string analysed = buffer.data();

    std::int64_t balance = std::count(analysed.begin(), analysed.end(), '{') -
                           std::count(analysed.begin(), analysed.end(), '}');
    std::size_t first_column = copy.find_first_not_of(' ');
    bool blank = copy[first_column] == '\n';
    std::string written;
    if (!(blank && state->prev_blank)) {
        if (balance < 0) {
            state->indent_level = add_within_limits(state->indent_level, balance);
        }
        std::string label = analysed.size() >= first_column ? analysed.substr(first_column) : "";
        std::int64_t level = state->indent_level - (is_outdent_line(label.c_str()) ? 1 : 0);
        written.assign(static_cast<std::size_t>(std::max<std::int64_t>(0, level * INDENT_WIDTH)),
                       ' ');
        written += copy.substr(first_column, copy.size() - first_column - 1);
        written += crlf ? "\r\n" : "\n";
        if (balance > 0) {
            state->indent_level = add_within_limits(state->indent_level, balance);
        }
    }
    state->prev_blank = blank;
    return {analysed, written};
}

const char* isa_name(lexer_isa isa) {
    switch (isa) {
        case lexer_isa::portable:
            return "portable";
        case lexer_isa::sse2:
            return "SSE2";
        case lexer_isa::avx2:
            return "AVX2";
    }
    return "?";
}

// Buffers the checks of the block lexers reuse from line to line (they run on every line of
// every input, under the sanitizers too).
struct lexer_scratch {
    std::vector<char> line;
    std::vector<char> blanked;
};

// Sets `buffer` to `text` followed by `zeros` zero bytes.
void fill(std::vector<char>* buffer, std::string_view text, std::size_t zeros) {
    buffer->assign(text.begin(), text.end());
    buffer->resize(text.size() + zeros, '\0');
}

std::int64_t count_of(std::string_view text, char wanted) {
    return std::count(text.begin(), text.end(), wanted);
}

// Masks `copy` (a line ending in a newline, with no zero byte) with the block lexer of every
// kind this processor has, starting from the literal and comment flags of `before`, and compares
// the analysed text, its braces and the flags afterwards with what the plain passes gave
// (`analysed`, and the flags of `after`).
std::string check_block_lexers(const indenter_state& before, std::string_view copy,
                               std::string_view analysed, const indenter_state& after,
                               lexer_scratch* scratch) {
    for (lexer_isa isa : {lexer_isa::portable, lexer_isa::sse2, lexer_isa::avx2}) {
        if (!lexer_isa_available(isa)) {
            continue;
        }
        indenter_state state;
        state.in_string = before.in_string;
        state.in_comment = before.in_comment;
        fill(&scratch->line, copy, 1);
        masked_line masked = mask_line_blocks(&state, scratch->line.data(), copy.size(), isa);
        const char* failure = nullptr;
        if (std::string_view(scratch->line.data()) != analysed) {
            failure = "gives another analysed text than the plain passes";
        } else if (masked.analysed_length != analysed.size() ||
                   masked.opening != count_of(analysed, '{') ||
                   masked.closing != count_of(analysed, '}')) {
            failure = "gives another length or brace count than the plain passes";
        } else if (state.in_string != after.in_string || state.in_comment != after.in_comment) {
            failure = "leaves another literal or comment open than the plain passes";
        }
        if (failure != nullptr) {
            return std::string("the ") + isa_name(isa) + " block lexer " + failure;
        }
    }
    return "";
}

// Cleans and lexes `raw` (a line as read, without the carriage return of a CRLF ending) with
// lex_line of every kind this processor has, starting from the literal and comment flags of
// `before`, and compares the cleaned line, its first column, the analysed text, its braces and
// the flags afterwards with the line cleaned here (`copy`) and what the plain passes made of it
// (`analysed`, and the flags of `after`). Lines longer than the block lexer takes are skipped.
std::string check_cleaning_lexers(const indenter_state& before, std::string_view raw,
                                  std::string_view copy, std::string_view analysed,
                                  const indenter_state& after, lexer_scratch* scratch) {
    if (raw.size() > LEXER_MAX_LENGTH) {
        return "";
    }
    for (lexer_isa isa : {lexer_isa::portable, lexer_isa::sse2, lexer_isa::avx2}) {
        if (!lexer_isa_available(isa)) {
            continue;
        }
        indenter_state state;
        state.in_string = before.in_string;
        state.in_comment = before.in_comment;
        fill(&scratch->line, raw, 2);
        scratch->blanked.resize(raw.size() + 1);
        char* line = scratch->line.data();
        lexed_line lexed = lex_line(&state, line, raw.size(), scratch->blanked.data(), isa);
        const char* text = lexed.blanked ? scratch->blanked.data() : line;
        const char* failure = nullptr;
        if (std::string_view(line) != copy || lexed.cleaned_length != copy.size()) {
            failure = "cleans the line otherwise";
        } else if (lexed.first_column != copy.find_first_not_of(' ')) {
            failure = "finds another first column";
        } else if (std::string_view(text, lexed.analysed_length) != analysed) {
            failure = "gives another analysed text than the plain passes";
        } else if (lexed.opening != count_of(analysed, '{') ||
                   lexed.closing != count_of(analysed, '}')) {
            failure = "gives another brace count than the plain passes";
        } else if (state.in_string != after.in_string || state.in_comment != after.in_comment) {
            failure = "leaves another literal or comment open than the plain passes";
        }
        if (failure != nullptr) {
            return std::string("the ") + isa_name(isa) + " cleaning block lexer " + failure;
        }
    }
    return "";
}

// The line `line` as read, without the carriage return of a CRLF ending.
std::string without_carriage_return(const std::string& line) {
    bool crlf = line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0;
    return crlf ? line.substr(0, line.size() - 2) + "\n" : line;
}

// Runs the lines of `pass` through the plain procedure on a state of its own and compares every
// trace entry and every written line with what the indenter gave, and what the block lexer of
// every kind gives with what the plain passes gave: both ways of it with `every_lexer`, else the
// cleaning one only (the one the indenter runs).
std::string check_against_reference(const pass_result& pass, bool every_lexer) {
    indenter_state state;
    lexer_scratch scratch;
    for (std::size_t index = 0; index < pass.lines.size(); ++index) {
        indenter_state before;
        before.in_string = state.in_string;
        before.in_comment = state.in_comment;
        auto [trace, written] = reference_line(&state, pass.lines[index]);
        std::string where = "line " + std::to_string(index + 1) + ": ";
        bool crlf = false;
        const std::string copy = cleaned(pass.lines[index], &crlf);
        std::string lexers =
            every_lexer ? check_block_lexers(before, copy, trace, state, &scratch) : "";
        if (lexers.empty()) {
            lexers = check_cleaning_lexers(before, without_carriage_return(pass.lines[index]), copy,
                                           trace, state, &scratch);
        }
        if (!lexers.empty()) {
            return where + lexers;
        }
        if (trace != pass.trace[index]) {
            return where + "trace entry differs from the plain procedure's";
        }
        if (written != pass.written[index]) {
            return where + "written text differs from the plain procedure's";
        }
    }
    return "";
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

std::string check_block_lexers_at_every_shift(std::string_view source) {
    source = source.substr(0, source.find('\0'));
    for (std::size_t shift = 0; shift < 64; ++shift) {
        indenter_state state;
        indenter_state clean_state;  // the plain passes on the lines cleaned
        lexer_scratch scratch;
        std::size_t start = 0;
        while (start < source.size()) {
            std::size_t newline = source.find('\n', start);
            std::size_t end = newline == std::string_view::npos ? source.size() : newline;
            std::string line = std::string(shift, 'x');
            line.append(source.substr(start, end - start));
            line += '\n';
            start = end + 1;
            indenter_state before;
            before.in_string = state.in_string;
            before.in_comment = state.in_comment;
            std::vector<char> buffer(line.begin(), line.end());
            buffer.push_back('\0');
            mask_line_reference(&state, buffer.data());
            std::string failure = check_block_lexers(before, line, buffer.data(), state, &scratch);
            if (failure.empty()) {
                before.in_string = clean_state.in_string;
                before.in_comment = clean_state.in_comment;
                bool crlf = false;
                std::string copy = cleaned(line, &crlf);
                std::vector<char> masked(copy.begin(), copy.end());
                masked.push_back('\0');
                mask_line_reference(&clean_state, masked.data());
                failure = check_cleaning_lexers(before, without_carriage_return(line), copy,
                                                masked.data(), clean_state, &scratch);
            }
            if (!failure.empty()) {
                return "shift " + std::to_string(shift) + ", line \"" + line + "\": " + failure;
            }
        }
    }
    return "";
}

std::string check_pipeline(std::string_view source, std::size_t read_size) {
    pass_result first = run_pass(source, read_size);
    std::string failure = check_first_pass(first);
    if (failure.empty()) {
        failure = check_against_reference(first, true);
    }
    if (!failure.empty() || first.ending != read_result::end || gains_a_crlf_ending(first)) {
        return failure;
    }
    pass_result second = run_pass(first.output, read_size);
    if (second.ending != read_result::end) {
        return "the output is refused on a second pass";
    }
    if (second.output != first.output) {
        return "a second pass changes the output";
    }
    // The second pass's lines are the first's with other leading spaces, which move their
    // characters across the block edges: the cleaning lexer is compared on them too.
    failure = check_against_reference(second, false);
    if (!failure.empty()) {
        return "second pass: " + failure;
    }
    return "";
}
