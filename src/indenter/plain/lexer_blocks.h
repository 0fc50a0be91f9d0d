// The block lexer's pieces: the characters of a block of 64 columns sorted into one bit mask
// each (portable, SSE2 or AVX2), and the bit operations on those masks. Only the lexer includes
// it; everything is inline, so that the lexer's walk over the blocks keeps each mask in a
// register.
#ifndef BRAXLE_INDENTER_PLAIN_LEXER_BLOCKS_H_
#define BRAXLE_INDENTER_PLAIN_LEXER_BLOCKS_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "indenter/block_walk.h"
#include "indenter/plain/lexer.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define BRAXLE_LEXER_X86 1
#endif

namespace lexer_blocks {

// The characters of one block that cleaning and the passes look at, one mask each.
struct block_masks {
    std::uint64_t quote;
    std::uint64_t backslash;
    std::uint64_t apostrophe;
    std::uint64_t slash;
    std::uint64_t star;
    std::uint64_t opening;
    std::uint64_t closing;
    std::uint64_t tab;
    std::uint64_t blank;  // a space or a tab
};

constexpr std::size_t BLOCK = BLOCK_BYTES;
constexpr std::size_t MAX_BLOCKS = LEXER_MAX_LENGTH / BLOCK;

// Adds the masks of a piece of a block that starts `shift` columns into the block. Pieces may
// overlap: a column they share has the same bits in both.
[[gnu::always_inline]] inline void add_piece(block_masks* masks, const block_masks& piece,
                                             unsigned shift) {
    masks->quote |= piece.quote << shift;
    masks->backslash |= piece.backslash << shift;
    masks->apostrophe |= piece.apostrophe << shift;
    masks->slash |= piece.slash << shift;
    masks->star |= piece.star << shift;
    masks->opening |= piece.opening << shift;
    masks->closing |= piece.closing << shift;
    masks->tab |= piece.tab << shift;
    masks->blank |= piece.blank << shift;
}

// The characters a block is sorted by, in the order of the fields of block_masks; the tab and the
// space make the blank mask together.
constexpr char SORTED_BYTES[] = {'"', '\\', '\'', '/', '*', '{', '}', '\t', ' '};
constexpr std::size_t SORTED = sizeof SORTED_BYTES;

// The masks of a piece from `equal`, where `equal[i]` has the bits of its characters equal to
// SORTED_BYTES[i]: how every classifier below sorts a piece, whatever it reads at a time.
[[gnu::always_inline]] inline block_masks masks_of(const std::uint64_t* equal) {
    return {.quote = equal[0],
            .backslash = equal[1],
            .apostrophe = equal[2],
            .slash = equal[3],
            .star = equal[4],
            .opening = equal[5],
            .closing = equal[6],
            .tab = equal[7],
            .blank = equal[7] | equal[8]};
}

// Every classifier sorts the first `left` characters at `at` (all 64 of a block when `left` is
// 64 or more) and reads no character past them, so that a line is read where it lies, with no
// copy and nothing read outside it.

// The portable way: one look-up per character, of its place in SORTED_BYTES plus one (0 for a
// character of none of them).
constexpr struct class_table {
    unsigned char of[256];
    constexpr class_table() : of() {
        for (std::size_t place = 0; place < SORTED; ++place) {
            of[static_cast<unsigned char>(SORTED_BYTES[place])] =
                static_cast<unsigned char>(place + 1);
        }
    }
} classes;

struct portable_classifier {
    [[gnu::always_inline]] static block_masks classify(const char* at, std::size_t left) {
        std::size_t count = left < BLOCK ? left : BLOCK;
        std::uint64_t masks[SORTED + 1] = {};
        for (std::size_t column = 0; column < count; ++column) {
            masks[classes.of[static_cast<unsigned char>(at[column])]] |= std::uint64_t{1} << column;
        }
        return masks_of(masks + 1);
    }
};

#if defined(BRAXLE_LEXER_X86) && defined(__SSE2__)
#define BRAXLE_LEXER_SSE2 1
// 16 characters a compare, a block at a time by the block walk of block_walk.h.
struct sse2_classifier {
    [[gnu::always_inline]] static block_masks sort(__m128i piece) {
        std::uint64_t equal[SORTED];
#pragma GCC unroll 16
        for (std::size_t place = 0; place < SORTED; ++place) {
            equal[place] = static_cast<std::uint16_t>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(piece, _mm_set1_epi8(SORTED_BYTES[place]))));
        }
        return masks_of(equal);
    }
    [[gnu::always_inline]] static void add(block_masks* masks, const block_masks& piece,
                                           unsigned shift) {
        add_piece(masks, piece, shift);
    }
    [[gnu::always_inline]] static block_masks classify(const char* at, std::size_t left) {
        return walk_block<sse2_classifier>(at, left);
    }
};
#endif

#if defined(BRAXLE_LEXER_SSE2) && defined(__GNUC__)
#define BRAXLE_LEXER_AVX2 1
#define BRAXLE_AVX2_TARGET gnu::target("avx2,popcnt,bmi")
// 32 characters a compare, with the processor's bit counts and scans; a line's last characters,
// fewer than 16, are sorted by the SSE2 classifier.
struct avx2_classifier {
    // The SSE2 classifier's compares, 32 characters wide (a function made for AVX2 cannot be
    // one that runs where the processor has none).
    [[BRAXLE_AVX2_TARGET, gnu::always_inline]] static block_masks sort(__m256i piece) {
        std::uint64_t equal[SORTED];
#pragma GCC unroll 16
        for (std::size_t place = 0; place < SORTED; ++place) {
            equal[place] = static_cast<std::uint32_t>(_mm256_movemask_epi8(
                _mm256_cmpeq_epi8(piece, _mm256_set1_epi8(SORTED_BYTES[place]))));
        }
        return masks_of(equal);
    }
    [[BRAXLE_AVX2_TARGET, gnu::always_inline]] static __m256i load(const char* at) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    }
    // The low half of each mask of a piece from two halves of 16, the second of which starts
    // `shift` columns into the block.
    [[BRAXLE_AVX2_TARGET, gnu::always_inline]] static block_masks join_halves(
        const block_masks& both, unsigned shift) {
        constexpr std::uint64_t LOW = 0xffff;
        block_masks masks = {both.quote & LOW,   both.backslash & LOW, both.apostrophe & LOW,
                             both.slash & LOW,   both.star & LOW,      both.opening & LOW,
                             both.closing & LOW, both.tab & LOW,       both.blank & LOW};
        add_piece(&masks,
                  {both.quote >> 16, both.backslash >> 16, both.apostrophe >> 16, both.slash >> 16,
                   both.star >> 16, both.opening >> 16, both.closing >> 16, both.tab >> 16,
                   both.blank >> 16},
                  shift);
        return masks;
    }
    [[BRAXLE_AVX2_TARGET]] static block_masks classify(const char* at, std::size_t left) {
        if (left >= BLOCK) {
            block_masks masks = sort(load(at));
            add_piece(&masks, sort(load(at + 32)), 32);
            return masks;
        }
        if (left >= 32) {
            block_masks masks = sort(load(at));
            add_piece(&masks, sort(load(at + left - 32)), static_cast<unsigned>(left - 32));
            return masks;
        }
        if (left >= 16) {
            // Two halves of 16 in one register, the second ending at the last character.
            __m256i both = _mm256_set_m128i(load_piece(at + left - 16), load_piece(at));
            return join_halves(sort(both), static_cast<unsigned>(left - 16));
        }
        return sse2_classifier::sort(load_short(at, left));
    }
};
#endif

// The columns of block `block` that lie before column `limit` of the line.
inline std::uint64_t before(std::size_t block, std::size_t limit) {
    std::size_t first = block * BLOCK;
    if (limit <= first) {
        return 0;
    }
    if (limit - first >= BLOCK) {
        return ~std::uint64_t{0};
    }
    return (std::uint64_t{1} << (limit - first)) - 1;
}

// Bit i set when an odd number of the bits 0 to i of `bits` are set.
inline std::uint64_t running_xor(std::uint64_t bits) {
    bits ^= bits << 1;
    bits ^= bits << 2;
    bits ^= bits << 4;
    bits ^= bits << 8;
    bits ^= bits << 16;
    bits ^= bits << 32;
    return bits;
}

// The columns from `first` to `last` of a block, both included (first <= last < 64).
inline std::uint64_t columns(unsigned first, unsigned last) {
    std::uint64_t through_last = last == 63 ? ~std::uint64_t{0} : (std::uint64_t{2} << last) - 1;
    return through_last & (~std::uint64_t{0} << first);
}

// The columns after `column` of a block.
inline std::uint64_t after(unsigned column) {
    return column == 63 ? 0 : ~std::uint64_t{0} << (column + 1);
}

// Writes a space into every column of `at` whose bit is set in `blanks`, a run at a time.
inline void blank_columns(char* at, std::uint64_t blanks) {
    while (blanks != 0) {
        std::uint64_t rest = blanks & (blanks + (blanks & (~blanks + 1)));  // the lowest run gone
        std::uint64_t run = blanks ^ rest;
        std::memset(at + __builtin_ctzll(run), ' ',
                    static_cast<std::size_t>(__builtin_popcountll(run)));
        blanks = rest;
    }
}

}  // namespace lexer_blocks

#endif  // BRAXLE_INDENTER_PLAIN_LEXER_BLOCKS_H_
