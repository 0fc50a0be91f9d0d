// The masking passes: they hide string literals, comments and the braces of brace character
// literals from the brace counting, carrying open literals and comments from line to line in
// the run's indenter state.
#ifndef BRAXLE_INDENTER_PLAIN_MASKING_H_
#define BRAXLE_INDENTER_PLAIN_MASKING_H_

struct indenter_state;

/// Writes a space into every column of `line` from `first` to `last`, both included; nothing
/// when `first` is greater than `last`.
void blank_span(char* line, int first, int last);

/// Blanks the brace of every "'{'" and then of every "'}'" in `line`.
void mask_brace_literals(indenter_state* state, char* line);

/// Blanks string literals that close on this line; ends the line at the opening quote of a
/// literal continued with a backslash. Updates `in_string`.
void mask_string_literals(indenter_state* state, char* line);

/// Blanks block comments that close on this line; ends the line where a comment that is still
/// open begins. Updates `in_comment`.
void mask_block_comments(indenter_state* state, char* line);

/// Ends the line at its first double slash.
void cut_line_comment(indenter_state* state, char* line);

#endif  // BRAXLE_INDENTER_PLAIN_MASKING_H_
