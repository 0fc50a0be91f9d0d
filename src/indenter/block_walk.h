// Sorting a line's bytes into bit masks a block of 64 at a time, 16 bytes a compare (SSE2): the
// walk that the default style's block lexer and the aligned style's stop finder share. A block's
// pieces of 16 bytes are sorted one by one, the last one ending at the block's last byte (or the
// line's), and a line's last few bytes are read without reading past them (short_load.h), so
// that a line is read where it lies, with no copy and nothing read outside it.
#ifndef BRAXLE_INDENTER_BLOCK_WALK_H_
#define BRAXLE_INDENTER_BLOCK_WALK_H_

#include <cstddef>

#include "indenter/short_load.h"

/// The bytes of a block, one bit of each 64-bit mask for each.
constexpr std::size_t BLOCK_BYTES = 64;

#if defined(__SSE2__)
/// The 16 bytes at `at`.
[[gnu::always_inline]] inline __m128i load_piece(const char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

/// The masks of the first `left` bytes at `at` (all 64 of a block when `left` is 64 or more; at
/// least one), sorted 16 bytes at a time by `Sorter`:
/// - `Sorter::sort(__m128i piece)` gives the masks of 16 bytes (bit i for byte i); a line's last
///   piece of fewer than 16 bytes is padded with zero bytes, which no mask may take;
/// - `Sorter::add(Masks* masks, const Masks& piece, unsigned shift)` adds the masks of a piece
///   that starts `shift` bytes into the block. Pieces may overlap: a byte they share has the
///   same bits in both.
/// No byte past the first `left` is read, and their bits are clear.
template <typename Sorter>
[[gnu::always_inline]] inline auto walk_block(const char* at, std::size_t left) {
    if (left < 16) {
        return Sorter::sort(load_short(at, left));
    }
    const std::size_t count = left < BLOCK_BYTES ? left : BLOCK_BYTES;
    auto masks = Sorter::sort(load_piece(at));
    std::size_t column = 16;
    for (; column + 16 <= count; column += 16) {
        Sorter::add(&masks, Sorter::sort(load_piece(at + column)), static_cast<unsigned>(column));
    }
    if (column < count) {
        // The last piece ends at the last byte, overlapping the one before.
        Sorter::add(&masks, Sorter::sort(load_piece(at + count - 16)),
                    static_cast<unsigned>(count - 16));
    }
    return masks;
}
#endif

#endif  // BRAXLE_INDENTER_BLOCK_WALK_H_
