#include "indenter/indenter.h"

#include <cstring>
#include <limits>

char line_copy[LINE_BUF_SIZE];
std::int32_t indent_level = 0;
int prev_blank = 1;
text_sink* trace_sink = nullptr;

void reset_indenter_state() {
    indent_level = 0;
    prev_blank = 1;
    in_comment = 0;
    in_string = 0;
}

void expand_tabs(char* line) {
    for (; *line != '\0'; ++line) {
        if (*line == '\t') {
            *line = ' ';
        }
    }
}

void trim_line_end(char* line) {
    std::size_t end = std::strlen(line);
    if (end > 0 && line[end - 1] == '\n') {
        --end;
    }
    while (end > 0 && line[end - 1] == ' ') {
        --end;
    }
    line[end] = '\n';
    line[end + 1] = '\0';
}

int is_outdent_line(const char* text) {
    if (std::strncmp(text, "case", 4) == 0 || std::strncmp(text, "default", 7) == 0) {
        return 1;
    }
    bool has_both_braces = std::strchr(text, '{') != nullptr && std::strchr(text, '}') != nullptr;
    return has_both_braces && std::strstr(text, "else") != nullptr ? 1 : 0;
}

void put_indent(std::int64_t count, text_sink* out) {
    sink_put_spaces(out, count);
}

// Adds `delta` to `level`, staying within the limits of a 32-bit level.
static std::int32_t saturating_add(std::int32_t level, std::int64_t delta) {
    std::int64_t sum = static_cast<std::int64_t>(level) + delta;
    if (sum > std::numeric_limits<std::int32_t>::max()) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (sum < std::numeric_limits<std::int32_t>::min()) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(sum);
}

// Takes the carriage return of a CRLF ending out of `line`, leaving a plain newline ending.
static bool set_aside_carriage_return(char* line) {
    std::size_t length = std::strlen(line);
    if (length >= 2 && line[length - 2] == '\r' && line[length - 1] == '\n') {
        line[length - 2] = '\n';
        line[length - 1] = '\0';
        return true;
    }
    return false;
}

static void mask_line(char* line) {
    mask_brace_literals(line);
    mask_string_literals(line);
    mask_block_comments(line);
    cut_line_comment(line);
}

// Opening braces minus closing braces of the analysed text; sets `length` to its length.
static int brace_balance(const char* analysed, std::size_t* length) {
    int balance = 0;
    const char* at = analysed;
    for (; *at != '\0'; ++at) {
        if (*at == '{') {
            ++balance;
        } else if (*at == '}') {
            --balance;
        }
    }
    *length = static_cast<std::size_t>(at - analysed);
    return balance;
}

void indent_line(char* line, text_sink* out) {
    bool crlf = set_aside_carriage_return(line);
    expand_tabs(line);
    trim_line_end(line);
    std::size_t cleaned_length = std::strlen(line);  // at least 1: the newline
    std::memcpy(line_copy, line, cleaned_length + 1);
    mask_line(line);

    // The balance is counted in the same walk that finds the analysed text's end for the trace.
    std::size_t analysed_length = 0;
    int balance = brace_balance(line, &analysed_length);
    if (trace_sink != nullptr) {
        sink_put(trace_sink, line, analysed_length);
    }

    std::size_t first_column = std::strspn(line_copy, " ");
    bool blank = line_copy[first_column] == '\n';
    if (!(blank && prev_blank == 1)) {
        if (balance < 0) {
            indent_level = saturating_add(indent_level, balance);
        }
        const char* label_text = analysed_length >= first_column ? line + first_column : "";
        std::int64_t line_level =
            static_cast<std::int64_t>(indent_level) - is_outdent_line(label_text);
        put_indent(line_level * INDENT_WIDTH, out);
        std::size_t newline_column = cleaned_length - 1;
        sink_put(out, line_copy + first_column, newline_column - first_column);
        sink_put(out, crlf ? "\r\n" : "\n", crlf ? 2 : 1);
        if (balance > 0) {
            indent_level = saturating_add(indent_level, balance);
        }
    }
    prev_blank = blank ? 1 : 0;
}
