// The block lexer: the cleaning of a line and the four masking passes worked out on bit masks, 64
// characters of a line at a time, with the same result as the passes of masking.h run one after
// the other.
#ifndef BRAXLE_INDENTER_PLAIN_LEXER_H_
#define BRAXLE_INDENTER_PLAIN_LEXER_H_

#include <cstddef>
#include <cstdint>

struct indenter_state;

/// How the characters of a 64-character block are sorted into bit masks. All give the same
/// masks; the portable way runs on any processor.
enum class lexer_isa { portable, sse2, avx2 };

/// Whether this processor (and this build) can use `isa`.
bool lexer_isa_available(lexer_isa isa);

/// The fastest way this processor has; found once, on the first call (safe from any thread).
lexer_isa best_lexer_isa();

/// The longest line, as read (a carriage return before its newline set aside), that the block
/// lexer takes; a longer line goes through the passes of masking.h, character by character.
constexpr std::size_t LEXER_MAX_LENGTH = 64 * 64;

/// What cleaning and lexing a line gave.
struct lexed_line {
    std::size_t cleaned_length;   ///< the cleaned line's length, its newline included
    std::size_t first_column;     ///< its first column that is not a space (its newline's if none)
    std::size_t analysed_length;  ///< the analysed text's length
    std::int64_t opening;         ///< the opening braces of the analysed text
    std::int64_t closing;         ///< and its closing braces
    bool blanked;                 ///< a pass blanks some of the analysed text
};

/// Cleans the line `line`, `length` characters long (at most LEXER_MAX_LENGTH, with no carriage
/// return before its newline) as indent_line does, in place: every tab into a space, then the
/// newline and the spaces before it dropped and one newline and a zero put after what is left
/// (the buffer needs room for length + 2 characters). Then finds its analysed text, as
/// mask_brace_literals, mask_string_literals, mask_block_comments and cut_line_comment in that
/// order would, updating `in_string` and `in_comment`: the first `analysed_length` characters
/// of the cleaned line, with the characters the passes blank turned into spaces. The cleaned
/// line is left as it is; when `blanked`, the analysed text is written at `analysed` (room for
/// `length` + 1 characters), not terminated.
lexed_line lex_line(indenter_state* state, char* line, std::size_t length, char* analysed,
                    lexer_isa isa);

/// What masking a line gave: the analysed text's length and the braces it holds.
struct masked_line {
    std::size_t analysed_length;
    std::int64_t opening;
    std::int64_t closing;
};

/// Masks the cleaned line `line`, `length` characters long (the last a newline) and
/// zero-terminated, exactly as mask_brace_literals, mask_string_literals, mask_block_comments
/// and cut_line_comment in that order would: blanks and cuts it in place and updates
/// `in_string` and `in_comment`. Gives the analysed length and its braces. Lines the block lexer
/// takes go through lex_line; longer ones through the passes.
masked_line mask_line_blocks(indenter_state* state, char* line, std::size_t length, lexer_isa isa);

/// The same through the four passes of masking.h, character by character, then a count of the
/// braces of what is left: the reference the block lexer is checked against.
masked_line mask_line_reference(indenter_state* state, char* line);

#endif  // BRAXLE_INDENTER_PLAIN_LEXER_H_
