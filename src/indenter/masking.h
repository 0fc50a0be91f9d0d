// The masking passes: they hide string literals, comments and the braces of brace character
// literals from the brace counting, carrying open literals and comments from line to line.
#ifndef BRAXLE_INDENTER_MASKING_H_
#define BRAXLE_INDENTER_MASKING_H_

/// 1 while a block comment opened on this or an earlier line is still open; 0 at start.
extern int in_comment;

/// 1 while a string literal is open; 0 at start.
extern int in_string;

/// Writes a space into every column of `line` from `first` to `last`, both included; nothing
/// when `first` is greater than `last`.
void blank_span(char* line, int first, int last);

/// Blanks the brace of every "'{'" and then of every "'}'" in `line`.
void mask_brace_literals(char* line);

/// Blanks string literals that close on this line; ends the line at the opening quote of a
/// literal continued with a backslash. Updates `in_string`.
void mask_string_literals(char* line);

/// Blanks block comments that close on this line; ends the line where a comment that is still
/// open begins. Updates `in_comment`.
void mask_block_comments(char* line);

/// Ends the line at its first double slash.
void cut_line_comment(char* line);

#endif  // BRAXLE_INDENTER_MASKING_H_
