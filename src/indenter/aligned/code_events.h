// Where the scan of a line must look, 64 bytes at a time. In code: the bytes it stops at inside a
// statement, where what comes before moves nothing, and the letter `m`, which ends the one word
// (`enum`) that it must not pass over. In a preprocessor line: what may open a comment or a
// literal. Sorted 16 bytes a compare where the processor has SSE2 (the block walk the default
// style's lexer uses too, block_walk.h), a byte at a time elsewhere; the byte-by-byte way is kept
// beside the fast one as its reference.
#ifndef BRAXLE_INDENTER_ALIGNED_CODE_EVENTS_H_
#define BRAXLE_INDENTER_ALIGNED_CODE_EVENTS_H_

#include <cstddef>
#include <cstdint>

/// Bit i of each mask stands for byte i of the window.
struct event_window {
    /// `/`, `"`, `'`, `(`, `)`, `[`, `]`, `{`, `}`, `;`, `,`, `:` and `=`: what may open a
    /// comment or literal, or move the nesting or the statement.
    std::uint64_t stops;
    std::uint64_t m_letters;  ///< `m`, which ends `enum`
};

/// The window of the first `left` bytes at `at` (all 64 when `left` is 64 or more; at least
/// one). No byte past them is read, and their bits are clear.
event_window find_events(const char* at, std::size_t left);

/// The same, a byte at a time.
event_window find_events_bytewise(const char* at, std::size_t left);

/// Where `/`, `"` and `'` are among the first `left` bytes at `at` (64 at most, at least one):
/// all that a preprocessor line's scan looks for.
std::uint64_t find_lexical(const char* at, std::size_t left);

/// The same, a byte at a time.
std::uint64_t find_lexical_bytewise(const char* at, std::size_t left);

#endif  // BRAXLE_INDENTER_ALIGNED_CODE_EVENTS_H_
