#include "indenter/masking.h"

#include <cstring>

int in_comment = 0;
int in_string = 0;

void blank_span(char* line, int first, int last) {
    for (int column = first; column <= last; ++column) {
        line[column] = ' ';
    }
}

// Blanks the middle character of every occurrence of the three-character `pattern`.
static void mask_pattern_middles(char* line, const char* pattern) {
    char* match = std::strstr(line, pattern);
    while (match != nullptr) {
        match[1] = ' ';
        // The closing apostrophe may open the next match: in '{'{' both braces are blanked.
        match = std::strstr(match + 1, pattern);
    }
}

void mask_brace_literals(char* line) {
    mask_pattern_middles(line, "'{'");
    mask_pattern_middles(line, "'}'");
}

void mask_string_literals(char* line) {
    // Stays 0 for a literal open from an earlier line.
    int start_column = 0;
    int column = 0;
    for (; line[column] != '\0'; ++column) {
        bool escaped = column > 0 && line[column - 1] == '\\';
        if (line[column] != '"' || escaped) {
            continue;
        }
        if (in_string == 0) {
            in_string = 1;
            start_column = column;
        } else {
            blank_span(line, start_column, column);
            in_string = 0;
        }
    }
    // `column` is now the line's length; the cleaned line ends in its newline.
    bool continued = column >= 2 && line[column - 1] == '\n' && line[column - 2] == '\\';
    // Without the backslash the text stays, yet `in_string` remains 1.
    if (in_string == 1 && continued) {
        line[start_column] = '\0';
    }
}

void mask_block_comments(char* line) {
    int start_column = 0;
    for (int column = 0; line[column] != '\0'; ++column) {
        if (in_comment == 0 && line[column] == '/' && line[column + 1] == '*') {
            in_comment = 1;
            start_column = column;
        } else if (in_comment == 1 && column > 0 && line[column - 1] == '*' &&
                   line[column] == '/') {
            blank_span(line, start_column, column);
            in_comment = 0;
        }
    }
    // A comment open since an earlier line empties the whole line.
    if (in_comment == 1) {
        line[start_column] = '\0';
    }
}

void cut_line_comment(char* line) {
    char* double_slash = std::strstr(line, "//");
    if (double_slash != nullptr) {
        *double_slash = '\0';
    }
}
