// The bytes of a stretch of a code line sorted into bit masks, up to 64 at a time, so that the
// aligned style can pass over the tokens of an open statement that move nothing (words, numbers,
// operators) with bit operations instead of a test per byte.
#ifndef BRAXLE_INDENTER_CODE_MASKS_H_
#define BRAXLE_INDENTER_CODE_MASKS_H_

#include <cstddef>
#include <cstdint>

/// The bytes a window holds at most.
constexpr std::size_t CODE_WINDOW = 64;

/// Bit i stands for byte i of the window; bits past its bytes are clear.
struct code_masks {
    std::uint64_t space;  ///< a space, tab, form feed, vertical tab or carriage return
    std::uint64_t word;   ///< a letter, digit, `_` or `$`
    /// What may move the nesting or the statement: `;` `,` `:` `=`, parentheses, brackets,
    /// braces, quotes and `/`.
    std::uint64_t moves;
    std::uint64_t enum_at;  ///< the first byte of "enum" (all four bytes in the window)
};

/// Sorts the `count` bytes at `at` (at most CODE_WINDOW), reading none past them: 16 at a time
/// where the processor can, else classify_code_bytes.
code_masks classify_code(const char* at, std::size_t count);

/// The same, byte by byte: the reference the fast way is checked against.
code_masks classify_code_bytes(const char* at, std::size_t count);

#endif  // BRAXLE_INDENTER_CODE_MASKS_H_
