#include "indenter/plain/masking.h"

#include <cstring>

#include "indenter/plain/indenter.h"

void blank_span(char* line, int first, int last) {
    if (first <= last) {
        std::memset(line + first, ' ', static_cast<std::size_t>(last - first) + 1);
    }
}

void mask_brace_literals(indenter_state*, char* line) {
    // The brace in the middle of "'{'" and of "'}'" is blanked. One walk does both patterns:
    // blanking a '{' makes or breaks no "'}'", and matches that share an apostrophe are found
    // as a search per pattern finds them.
    for (char* at = line; *at != '\0'; ++at) {
        if (at[0] == '\'' && (at[1] == '{' || at[1] == '}') && at[2] == '\'') {
            at[1] = ' ';
        }
    }
}

// The string and comment passes act only at columns holding a double quote or a slash, so they
// jump from one such column to the next with strchr instead of looking at every column.

void mask_string_literals(indenter_state* state, char* line) {
    int start_column = 0;
    for (char* quote = std::strchr(line, '"'); quote != nullptr;
         quote = std::strchr(quote + 1, '"')) {
        int column = static_cast<int>(quote - line);
        if (column > 0 && quote[-1] == '\\') {
            continue;  // an escaped quote neither opens nor closes a literal
        }
        if (!state->in_string) {
            state->in_string = true;
            start_column = column;
        } else {
            blank_span(line, start_column, column);
            state->in_string = false;
        }
    }
    if (state->in_string) {
        // A literal still open at a backslash before the newline goes on at the next line.
        std::size_t length = std::strlen(line);
        bool continued = length >= 2 && line[length - 1] == '\n' && line[length - 2] == '\\';
        if (continued) {
            line[start_column] = '\0';
        }
    }
}

void mask_block_comments(indenter_state* state, char* line) {
    int start_column = 0;
    for (char* slash = std::strchr(line, '/'); slash != nullptr;
         slash = std::strchr(slash + 1, '/')) {
        int column = static_cast<int>(slash - line);
        if (!state->in_comment) {
            if (slash[1] == '*') {
                state->in_comment = true;
                start_column = column;
            }
        } else if (column > 0 && slash[-1] == '*') {
            blank_span(line, start_column, column);
            state->in_comment = false;
        }
    }
    if (state->in_comment) {
        line[start_column] = '\0';
    }
}

void cut_line_comment(indenter_state*, char* line) {
    char* double_slash = std::strstr(line, "//");
    if (double_slash != nullptr) {
        *double_slash = '\0';
    }
}
