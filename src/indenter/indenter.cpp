#include "indenter/indenter.h"

#include <array>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

bool is_outdent_line(const char* text) {
    if (std::strncmp(text, "case", 4) == 0 || std::strncmp(text, "default", 7) == 0) {
        return true;
    }
    bool has_both_braces = std::strchr(text, '{') != nullptr && std::strchr(text, '}') != nullptr;
    return has_both_braces && std::strstr(text, "else") != nullptr;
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

// Which of the characters that some step of the indenter acts on a line holds, one bit each. A
// masking pass or a count whose character is missing from the line would change nothing, so
// it is skipped: most lines hold no quote, slash or brace at all. Cleaning only turns tabs into
// spaces and drops spaces, and masking only blanks or cuts, so what the line as read lacks, the
// cleaned line and the analysed text lack too.
constexpr unsigned HAS_TAB = 1;
constexpr unsigned HAS_APOSTROPHE = 2;
constexpr unsigned HAS_DOUBLE_QUOTE = 4;
constexpr unsigned HAS_SLASH = 8;
constexpr unsigned HAS_BRACE = 16;

// The census bit of every byte value (0 for the bytes no step looks for).
static constexpr std::array<unsigned char, 256> census_bits = [] {
    std::array<unsigned char, 256> bits{};
    bits['\t'] = HAS_TAB;
    bits['\''] = HAS_APOSTROPHE;
    bits['"'] = HAS_DOUBLE_QUOTE;
    bits['/'] = HAS_SLASH;
    bits['{'] = HAS_BRACE;
    bits['}'] = HAS_BRACE;
    return bits;
}();

#if defined(__SSE2__)
// Whether any of the 16 `characters` is `wanted`.
static inline bool block_holds(__m128i characters, char wanted) {
    return _mm_movemask_epi8(_mm_cmpeq_epi8(characters, _mm_set1_epi8(wanted))) != 0;
}

// The census bits of the 16 characters at `block`, compared all at once.
static inline unsigned census_of_block(const char* block) {
    __m128i characters = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
    return (block_holds(characters, '\t') ? HAS_TAB : 0u) |
           (block_holds(characters, '\'') ? HAS_APOSTROPHE : 0u) |
           (block_holds(characters, '"') ? HAS_DOUBLE_QUOTE : 0u) |
           (block_holds(characters, '/') ? HAS_SLASH : 0u) |
           (block_holds(characters, '{') || block_holds(characters, '}') ? HAS_BRACE : 0u);
}
#endif

// The census bits of the first `length` characters of `line`. Where the processor compares 16
// characters at once, a line of 16 or more is taken in blocks of 16, the last block ending at
// the line's end (overlapping the one before, which changes nothing in a census); shorter
// lines are taken by one table look-up per character.
static unsigned take_census(const char* line, std::size_t length) {
    unsigned census = 0;
#if defined(__SSE2__)
    if (length >= 16) {
        for (std::size_t column = 0; column + 16 < length; column += 16) {
            census |= census_of_block(line + column);
        }
        return census | census_of_block(line + length - 16);
    }
#endif
    for (std::size_t column = 0; column < length; ++column) {
        census |= census_bits[static_cast<unsigned char>(line[column])];
    }
    return census;
}

// The four masking passes in their fixed order, each run only when it can change the line: a
// pass also runs without its character when a literal or comment is open from earlier lines.
// Gives true when a pass may have ended the line early.
static bool mask_line(indenter_state* state, char* line, unsigned census) {
    if ((census & HAS_APOSTROPHE) != 0) {
        mask_brace_literals(state, line);
    }
    bool may_be_cut = false;
    if ((census & HAS_DOUBLE_QUOTE) != 0 || state->in_string) {
        mask_string_literals(state, line);
        may_be_cut = true;
    }
    if ((census & HAS_SLASH) != 0 || state->in_comment) {
        mask_block_comments(state, line);
        may_be_cut = true;
    }
    if ((census & HAS_SLASH) != 0) {
        cut_line_comment(state, line);
    }
    return may_be_cut;
}

// The opening and the closing braces of the analysed text, `length` characters long.
struct brace_counts {
    std::int64_t opening;
    std::int64_t closing;
};

static brace_counts count_braces(const char* analysed, std::size_t length) {
    std::int64_t opening = 0, closing = 0;
    for (std::size_t column = 0; column < length; ++column) {
        opening += analysed[column] == '{';
        closing += analysed[column] == '}';
    }
    return {opening, closing};
}

// The label test, taken only where it can give 1: `label_text` must begin with the 'c' of
// "case" or the 'd' of "default", or hold both kinds of brace. The braces of the label text
// are those of the whole analysed text, since its columns before the first are all spaces.
static bool outdent(const char* label_text, const brace_counts& braces) {
    bool may_be_label = label_text[0] == 'c' || label_text[0] == 'd';
    bool may_be_else = braces.opening > 0 && braces.closing > 0;
    return (may_be_label || may_be_else) && is_outdent_line(label_text);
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
    std::size_t length = std::strlen(line);
    bool crlf = set_aside_carriage_return(line, &length);
    unsigned census = take_census(line, length);
    if ((census & HAS_TAB) != 0) {
        replace_tabs(line, length);
    }
    std::size_t cleaned_length = trim_end(line, length);  // at least 1: the newline
    state->line_copy.assign(line, cleaned_length);
    const char* copy = state->line_copy.c_str();
    bool may_be_cut = mask_line(state, line, census);

    std::size_t analysed_length = may_be_cut ? std::strlen(line) : cleaned_length;
    brace_counts braces =
        (census & HAS_BRACE) != 0 ? count_braces(line, analysed_length) : brace_counts{0, 0};
    std::int64_t balance = braces.opening - braces.closing;
    if (state->trace_sink != nullptr) {
        sink_put(state->trace_sink, line, analysed_length);
    }

    std::size_t first_column = 0;
    while (copy[first_column] == ' ') {
        ++first_column;
    }
    bool blank = copy[first_column] == '\n';
    if (!(blank && state->prev_blank)) {
        if (balance < 0) {
            state->indent_level = saturating_add(state->indent_level, balance);
        }
        const char* label_text = analysed_length >= first_column ? line + first_column : "";
        std::int64_t line_level =
            static_cast<std::int64_t>(state->indent_level) - (outdent(label_text, braces) ? 1 : 0);
        if (!(blank && state->bare_blank_lines)) {
            put_indentation(state, out, line_level);
        }
        // The written text runs from the first column through the newline, which a CRLF line
        // gets back with its carriage return.
        std::size_t text_end = crlf ? cleaned_length - 1 : cleaned_length;
        sink_put(out, copy + first_column, text_end - first_column);
        if (crlf) {
            sink_put(out, "\r\n", 2);
        }
        if (balance > 0) {
            state->indent_level = saturating_add(state->indent_level, balance);
        }
    }
    state->prev_blank = blank;
}
