// Runs a text through the whole line pipeline of the tool (the reader, then indent_line for
// every line with the run state carried from line to line) and checks what must hold for any
// input whatever. Used by the property tests and by the fuzz target.
#ifndef BRAXLE_TESTS_PIPELINE_CHECK_H_
#define BRAXLE_TESTS_PIPELINE_CHECK_H_

#include <cstddef>
#include <string>
#include <string_view>

/// Re-indents `source` as a run of the tool does, the reader getting at most `read_size` bytes
/// from each read, and checks that:
/// - every line read gives exactly one trace entry: the cleaned line with some characters
///   blanked, whole or cut short (and then without its newline);
/// - the output differs from the cleaned input (tabs as spaces, trailing spaces gone, CRLF
///   kept) only in leading spaces, a multiple of the indent width, and in the blank lines that
///   open the file or repeat a blank line;
/// - every trace entry and every written line is what the plain procedure gives: all four
///   masking passes on every line, in order, on a state of its own, with no shortcut taken;
/// - the block lexer of every kind this processor has, masking the cleaned line and cleaning
///   and masking the line as read, gives what the plain procedure gives;
/// - re-indenting the output changes nothing (unless a line gained a CRLF ending: see
///   gains_a_crlf_ending).
/// A source the reader refuses (a NUL byte) is checked up to the refused line.
/// Gives an empty string when everything holds, else a description of the first failure.
std::string check_pipeline(std::string_view source, std::size_t read_size);

/// Masks every line of `source` (up to a NUL byte, each line ended by a newline) moved right by
/// 0 to 63 characters, with the block lexer of every kind this processor has and with the plain
/// passes, the open literal and comment carried from line to line, and compares the analysed
/// text, its braces and the flags afterwards; then cleans and lexes the same line with the
/// cleaning block lexer of every kind and compares the cleaned line and its first column too
/// with the line cleaned and masked by the plain passes. Whatever stands on a line then also
/// stands across the edge between two 64-character blocks. Gives an empty string when all
/// agree, else a description of the first difference.
std::string check_block_lexers_at_every_shift(std::string_view source);

#endif  // BRAXLE_TESTS_PIPELINE_CHECK_H_
