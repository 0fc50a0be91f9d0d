// What the text of a block comment's lines says about where they go: where a comment goes
// when the text around it is damaged and its lines are laid out anew, and which comments are
// about the case label that follows them.
#ifndef BRAXLE_INDENTER_ALIGNED_ALIGNED_COMMENT_H_
#define BRAXLE_INDENTER_ALIGNED_ALIGNED_COMMENT_H_

#include <cstddef>
#include <cstdint>

#include "indenter/aligned/aligned.h"

/// Whether a comment's line is a heading of a documentation comment (SYNOPSIS, SEE ALSO...).
bool is_heading(const char* text, std::size_t length);

/// The column of the open comment's line `text[0..length)` (from its first byte that is not
/// whitespace) when the comment is laid out anew.
std::int64_t rebuilt_comment_column(const aligned_state* state, const char* text,
                                    std::size_t length);

/// Notes what a line of the open comment shows of the comment's kind, for its lines after it.
void note_comment_line(aligned_state* state, const char* text, std::size_t length);

/// Whether a comment's line says that the case before it falls through to the next one.
bool says_fall_through(const char* text, std::size_t length);

#endif  // BRAXLE_INDENTER_ALIGNED_ALIGNED_COMMENT_H_
