#include "indenter/plain/indenter.h"

#include <cstring>
#include <limits>
#include <string_view>

#include "indenter/plain/lexer.h"

// Turns the tabs among the first `length` characters of `line` into spaces.
static void replace_tabs(char* line, std::size_t length) {
    for (std::size_t column = 0; column < length; ++column) {
        line[column] = line[column] == '\t' ? ' ' : line[column];
    }
}

// Trims the end of `line`, `length` characters long: drops its newline and the spaces before
// it (only spaces: a form feed or carriage return stops the trim), then ends it in exactly one
// newline. Gives the length of the cleaned line.
static std::size_t trim_end(char* line, std::size_t length) {
    std::size_t end = length;
    if (end > 0 && line[end - 1] == '\n') {
        --end;
    }
    while (end > 0 && line[end - 1] == ' ') {
        --end;
    }
    line[end] = '\n';
    line[end + 1] = '\0';
    return end + 1;
}

// Whether the analysed text `text`, from its first column, is a label or an "else" between
// braces (see is_outdent_line).
static bool is_outdent_text(std::string_view text) {
    if (text.substr(0, 4) == "case" || text.substr(0, 7) == "default") {
        return true;
    }
    bool has_both_braces =
        text.find('{') != std::string_view::npos && text.find('}') != std::string_view::npos;
    return has_both_braces && text.find("else") != std::string_view::npos;
}

bool is_outdent_line(const char* text) {
    return is_outdent_text(text);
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

// Takes the carriage return of a CRLF ending out of `line`, `length` characters long, leaving a
// plain newline ending; shortens `length` to match.
static bool set_aside_carriage_return(char* line, std::size_t* length) {
    if (*length >= 2 && line[*length - 2] == '\r' && line[*length - 1] == '\n') {
        line[*length - 2] = '\n';
        line[*length - 1] = '\0';
        --*length;
        return true;
    }
    return false;
}

// A line cleaned, and its analysed text.
struct analysed_line {
    std::size_t cleaned_length;  // the cleaned line's length, its newline included
    std::size_t first_column;    // its first column that is not a space
    const char* text;            // the analysed text: the cleaned line itself, or a blanked copy
    std::size_t length;          // the analysed text's length
    std::int64_t opening;        // its braces
    std::int64_t closing;
};

// A line longer than the block lexer takes: cleaned character by character, then copied, and
// the copy masked by the four passes of masking.h.
static analysed_line analyse_long_line(indenter_state* state, char* line, std::size_t length) {
    replace_tabs(line, length);
    std::size_t cleaned_length = trim_end(line, length);
    state->line_copy.assign(line, cleaned_length);
    masked_line masked = mask_line_reference(state, state->line_copy.data());
    std::size_t first_column = 0;
    while (line[first_column] == ' ') {
        ++first_column;
    }
    return {cleaned_length,         first_column,   state->line_copy.data(),
            masked.analysed_length, masked.opening, masked.closing};
}

// Cleans `line`, `length` characters long, in place and finds its analysed text: by the block
// lexer, which copies the analysed text into the state's buffer only when it blanks some of it.
static analysed_line analyse_line(indenter_state* state, char* line, std::size_t length) {
    if (length > LEXER_MAX_LENGTH) {
        return analyse_long_line(state, line, length);
    }
    if (state->line_copy.size() < length + 1) {
        state->line_copy.resize(length + 1);
    }
    char* copy = state->line_copy.data();
    lexed_line lexed = lex_line(state, line, length, copy, best_lexer_isa());
    return {lexed.cleaned_length,  lexed.first_column, lexed.blanked ? copy : line,
            lexed.analysed_length, lexed.opening,      lexed.closing};
}

// The label test, taken only where it can give 1: `label_text` must begin with the 'c' of
// "case" or the 'd' of "default", or hold both kinds of brace. The braces of the label text
// are those of the whole analysed text, since its columns before the first are all spaces.
static bool outdent(std::string_view label_text, const analysed_line& analysed) {
    bool may_be_label = !label_text.empty() && (label_text[0] == 'c' || label_text[0] == 'd');
    bool may_be_else = analysed.opening > 0 && analysed.closing > 0;
    return (may_be_label || may_be_else) && is_outdent_text(label_text);
}

// Writes the indentation of `level` levels: spaces (with `use_tabs`, a tab for each tab width of
// them first), or one tab a level.
static void put_indentation(const indenter_state* state, text_sink* out, std::int64_t level) {
    if (state->indent_tabs) {
        sink_put_repeated(out, '\t', level);
        return;
    }
    std::int64_t columns = level * state->indent_width;
    if (state->use_tabs) {
        sink_put_repeated(out, '\t', columns / state->tab_width);
        columns %= state->tab_width;
    }
    sink_put_spaces(out, columns);
}

void indent_line(indenter_state* state, char* line, text_sink* out) {
    indent_line(state, line, std::strlen(line), out);
}

void indent_line(indenter_state* state, char* line, std::size_t length, text_sink* out) {
    bool crlf = set_aside_carriage_return(line, &length);
    analysed_line analysed = analyse_line(state, line, length);
    std::int64_t balance = analysed.opening - analysed.closing;
    if (state->trace_sink != nullptr) {
        sink_put(state->trace_sink, analysed.text, analysed.length);
    }

    std::size_t first_column = analysed.first_column;
    bool blank = line[first_column] == '\n';
    if (!(blank && state->prev_blank)) {
        if (balance < 0) {
            state->indent_level = saturating_add(state->indent_level, balance);
        }
        std::string_view label_text;
        if (analysed.length >= first_column) {
            label_text = {analysed.text + first_column, analysed.length - first_column};
        }
        std::int64_t line_level = static_cast<std::int64_t>(state->indent_level) -
                                  (outdent(label_text, analysed) ? 1 : 0);
        if (!(blank && state->bare_blank_lines)) {
            put_indentation(state, out, line_level);
        }
        // The written text runs from the first column through the newline, which a CRLF line
        // gets back with its carriage return.
        std::size_t text_end = crlf ? analysed.cleaned_length - 1 : analysed.cleaned_length;
        sink_put(out, line + first_column, text_end - first_column);
        if (crlf) {
            sink_put(out, "\r\n", 2);
        }
        if (balance > 0) {
            state->indent_level = saturating_add(state->indent_level, balance);
        }
    }
    state->prev_blank = blank;
}
