#include "indenter/plain/lexer.h"

#include <cstring>

#include "indenter/block_walk.h"
#include "indenter/plain/indenter.h"
#include "indenter/plain/masking.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define BRAXLE_LEXER_X86 1
#endif

// How the passes of masking.h come out as bit operations, column by column of the cleaned line
// (bit i of a block's mask is column 64 * block + i):
//
// - Brace literals: the brace of "'{'" or "'}'" is blanked. No blank makes or breaks another
//   match, so the blanked braces are those with an apostrophe on both sides in the line as
//   read: a look one column back and one forward, across the block's edges.
// - Strings: a double quote counts unless the column before it holds a backslash (one
//   backslash, whatever comes before it). Counting quotes alternately open and close a literal,
//   so the columns inside one are a running XOR of the counting quotes (started at all ones
//   when a literal is open from the line before), carried from block to block. Closed literals
//   are blanked from their opening to their closing quote; the one still open at the end of the
//   line (opened at its last opening quote, or at column 0 when no quote opened it here) is not,
//   and the line is cut at its start when the line ends with a backslash. Only this last part
//   needs the whole line, so it is settled after a first walk over the blocks.
// - Block comments: the comment pass looks only at slashes left by the string pass, before its
//   cut, and at the stars before that cut that are not blanked. Out of a comment, the first
//   slash followed by a star opens one; in a comment, the first later slash preceded by a star
//   closes it ("/*/" is a whole comment). That alternation is followed event by event with bit
//   scans, a few steps per comment. Closed comments are blanked; the line is cut where a comment
//   still open at its end began (column 0 when it was open from the line before), so what it
//   holds is gone either way, and it counts as blanked.
// - Line comments: the first two adjacent slashes that are neither blanked nor cut cut the
//   line; the comment pass has already run over the whole line, so a comment opened after them
//   is still open at the next line.
//
// Every mask is of the whole cleaned line; the analysed text ends at the first cut, and the
// braces counted are those before it that no pass blanked.

namespace {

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

// The block lexer over the blocks of one line; `Classifier` sorts a block's characters. With
// `ONE_BLOCK`, made for lines of at most 64 characters (most lines), every mask stays in a
// register. With `clean`, the line is cleaned first (see lex_line); without, it is masked as it
// is (see mask_line_blocks).
template <typename Classifier, bool ONE_BLOCK>
[[gnu::always_inline]] inline lexed_line lex_blocks(indenter_state* state, char* line,
                                                    std::size_t length, char* analysed,
                                                    bool clean) {
    constexpr std::size_t ARRAY_BLOCKS = ONE_BLOCK ? 1 : MAX_BLOCKS;
    block_masks masks[ARRAY_BLOCKS];
    std::uint64_t literals[ARRAY_BLOCKS];  // inside a string literal or its closing quote
    std::uint64_t comments[ARRAY_BLOCKS];  // inside a block comment, or cut with one left open
    if constexpr (ONE_BLOCK) {
        // Each walk sets what the next reads, but not in a way every compiler can follow; for
        // one block, two stores settle it.
        literals[0] = 0;
        comments[0] = 0;
    }

    // Cleaning, from the same masks: the tabs become spaces; the line ends after its last
    // character that is neither a space, nor a tab, nor the newline at its end; it starts at its
    // first such character (at its newline when it has none).
    const std::size_t read_blocks = ONE_BLOCK ? 1 : (length + BLOCK - 1) / BLOCK;
    const std::size_t text_end = line[length - 1] == '\n' ? length - 1 : length;
    std::uint64_t looked_for = 0;  // any quote, slash or brace
    for (std::size_t block = 0; block < read_blocks; ++block) {
        char* at = line + block * BLOCK;
        masks[block] = Classifier::classify(at, length - block * BLOCK);
        const block_masks& m = masks[block];
        if (clean) {
            for (std::uint64_t tabs = m.tab; tabs != 0; tabs &= tabs - 1) {
                at[__builtin_ctzll(tabs)] = ' ';
            }
        }
        looked_for |= m.quote | m.slash | m.opening | m.closing;
    }
    auto text = [&](std::size_t block) { return ~masks[block].blank & before(block, text_end); };
    std::size_t end = text_end;
    std::size_t first_column = 0;
    if (clean) {
        end = 0;
        for (std::size_t block = read_blocks; block-- > 0;) {
            if (std::uint64_t bits = text(block); bits != 0) {
                end = block * BLOCK + BLOCK - static_cast<std::size_t>(__builtin_clzll(bits));
                break;
            }
        }
        first_column = end;
        for (std::size_t block = 0; block * BLOCK < end; ++block) {
            if (std::uint64_t bits = text(block); bits != 0) {
                first_column = block * BLOCK + static_cast<std::size_t>(__builtin_ctzll(bits));
                break;
            }
        }
        line[end] = '\n';
        line[end + 1] = '\0';
        length = end + 1;  // the cleaned line, its columns past the old end holding no class
    }
    const bool ends_in_newline = end < length;
    lexed_line result{length, first_column, length, 0, 0, false};

    // Most lines hold no quote, slash or brace and start out of any literal or comment: then no
    // pass changes them.
    bool in_string = state->in_string;
    if (looked_for == 0 && !in_string && !state->in_comment) {
        return result;
    }

    // First walk: the string literals. The walks take the blocks that hold text; the newline
    // after it, perhaps in a block of its own, is no character any pass acts on.
    // (A line of one block has at most one: said so that the compiler sees it too.)
    const std::size_t blocks = ONE_BLOCK ? std::size_t{end > 0} : (end + BLOCK - 1) / BLOCK;
    std::uint64_t backslash_before = 0;
    std::size_t last_opening = 0;
    bool opened = false;
    for (std::size_t block = 0; block < blocks; ++block) {
        const block_masks& m = masks[block];
        std::uint64_t escaped = m.backslash << 1 | backslash_before;
        backslash_before = m.backslash >> 63;
        std::uint64_t counting = m.quote & ~escaped;
        std::uint64_t inside = running_xor(counting) ^ (in_string ? ~std::uint64_t{0} : 0);
        in_string = (inside >> 63) != 0;
        std::uint64_t openings = counting & inside;
        if (openings != 0) {
            opened = true;
            last_opening = block * BLOCK + 63 - static_cast<std::size_t>(__builtin_clzll(openings));
        }
        literals[block] = inside | counting;
    }
    // The literal left open is not blanked; continued with a backslash, it cuts the line.
    std::size_t literals_end = length;
    std::size_t cut = length;
    if (in_string) {
        literals_end = opened ? last_opening : 0;
        bool continued = ends_in_newline && end > 0 &&
                         ((masks[(end - 1) / BLOCK].backslash >> ((end - 1) % BLOCK)) & 1) != 0;
        if (continued) {
            cut = literals_end;
        }
    }
    state->in_string = in_string;

    // The slashes and stars the comment pass sees.
    auto seen = [&](std::size_t block, std::uint64_t bits) {
        return bits & ~(literals[block] & before(block, literals_end)) & before(block, cut);
    };

    // Second walk: block comments, then the first line comment.
    bool in_comment = state->in_comment;
    std::size_t comment_start = 0;
    std::uint64_t star_before = 0;
    std::uint64_t slash_before = 0;
    std::size_t line_comment = length;
    bool found_line_comment = false;
    std::uint64_t stars = blocks > 0 ? seen(0, masks[0].star) : 0;
    for (std::size_t block = 0; block < blocks && block * BLOCK < cut; ++block) {
        std::uint64_t slashes = seen(block, masks[block].slash);
        std::uint64_t next_stars =
            !ONE_BLOCK && block + 1 < blocks ? seen(block + 1, masks[block + 1].star) : 0;
        std::uint64_t openers = slashes & (stars >> 1 | next_stars << 63);
        std::uint64_t closers = slashes & (stars << 1 | star_before);
        star_before = stars >> 63;
        stars = next_stars;

        std::uint64_t blanked = 0;
        unsigned from = 0;  // where the comment open in this block began
        std::uint64_t ahead = ~std::uint64_t{0};
        for (;;) {
            std::uint64_t next = (in_comment ? closers : openers) & ahead;
            if (next == 0) {
                break;
            }
            auto column = static_cast<unsigned>(__builtin_ctzll(next));
            if (in_comment) {
                blanked |= columns(from, column);
            } else {
                from = column;
                comment_start = block * BLOCK + column;
            }
            in_comment = !in_comment;
            ahead = after(column);
        }
        if (in_comment) {
            blanked |= ~std::uint64_t{0} << from;
        }
        comments[block] = blanked;

        if (!found_line_comment) {
            std::uint64_t live = slashes & ~blanked;
            std::uint64_t pairs = live & live >> 1;
            if ((slash_before & live & 1) != 0) {
                found_line_comment = true;
                line_comment = block * BLOCK - 1;
            } else if (pairs != 0) {
                found_line_comment = true;
                line_comment = block * BLOCK + static_cast<std::size_t>(__builtin_ctzll(pairs));
            }
            slash_before = live >> 63;
        }
    }
    state->in_comment = in_comment;
    std::size_t analysed_end = cut;
    if (in_comment && comment_start < analysed_end) {
        analysed_end = comment_start;
    }
    if (found_line_comment && line_comment < analysed_end) {
        analysed_end = line_comment;
    }

    // Third walk, over the analysed text: brace literals, the blanks, and the braces left. The
    // analysed text is copied out for its blanks at the first block that has any.
    result.analysed_length = analysed_end;
    std::uint64_t apostrophe_before = 0;
    for (std::size_t block = 0; block < blocks && block * BLOCK < analysed_end; ++block) {
        const block_masks& m = masks[block];
        std::uint64_t next_apostrophe =
            !ONE_BLOCK && block + 1 < blocks ? masks[block + 1].apostrophe & 1 : 0;
        std::uint64_t braces = m.opening | m.closing;
        std::uint64_t brace_literals = braces & (m.apostrophe << 1 | apostrophe_before) &
                                       (m.apostrophe >> 1 | next_apostrophe << 63);
        apostrophe_before = m.apostrophe >> 63;
        std::uint64_t live = before(block, analysed_end);
        std::uint64_t blanks =
            (brace_literals | (literals[block] & before(block, literals_end)) | comments[block]) &
            live;
        result.opening += __builtin_popcountll(m.opening & live & ~blanks);
        result.closing += __builtin_popcountll(m.closing & live & ~blanks);
        if (blanks != 0) {
            if (!result.blanked) {
                std::memcpy(analysed, line, analysed_end);
                result.blanked = true;
            }
            blank_columns(analysed + block * BLOCK, blanks);
        }
    }
    return result;
}

// One function for each kind of block lexer, for lines of one block and for longer ones, so that
// short lines, most of them, take a small stack frame without the arrays of the long ones.
template <typename Classifier, bool ONE_BLOCK>
[[gnu::noinline]] lexed_line lex_with(indenter_state* state, char* line, std::size_t length,
                                      char* analysed, bool clean) {
    return lex_blocks<Classifier, ONE_BLOCK>(state, line, length, analysed, clean);
}

lexed_line lex_line_portable(indenter_state* state, char* line, std::size_t length, char* analysed,
                             bool clean) {
    return length <= BLOCK
               ? lex_with<portable_classifier, true>(state, line, length, analysed, clean)
               : lex_with<portable_classifier, false>(state, line, length, analysed, clean);
}

#if defined(BRAXLE_LEXER_SSE2)
lexed_line lex_line_sse2(indenter_state* state, char* line, std::size_t length, char* analysed,
                         bool clean) {
    return length <= BLOCK ? lex_with<sse2_classifier, true>(state, line, length, analysed, clean)
                           : lex_with<sse2_classifier, false>(state, line, length, analysed, clean);
}
#endif

#if defined(BRAXLE_LEXER_AVX2)
// Flattened, so that the classifier's functions, made for AVX2, are inlined into the lexer.
template <bool ONE_BLOCK>
[[BRAXLE_AVX2_TARGET, gnu::flatten, gnu::noinline]] lexed_line lex_avx2(
    indenter_state* state, char* line, std::size_t length, char* analysed, bool clean) {
    return lex_blocks<avx2_classifier, ONE_BLOCK>(state, line, length, analysed, clean);
}

lexed_line lex_line_avx2(indenter_state* state, char* line, std::size_t length, char* analysed,
                         bool clean) {
    return length <= BLOCK ? lex_avx2<true>(state, line, length, analysed, clean)
                           : lex_avx2<false>(state, line, length, analysed, clean);
}
#endif

// The block lexer of kind `isa` (at least one character).
lexed_line lex_line_of(indenter_state* state, char* line, std::size_t length, char* analysed,
                       lexer_isa isa, bool clean) {
    switch (isa) {
#if defined(BRAXLE_LEXER_AVX2)
        case lexer_isa::avx2:
            return lex_line_avx2(state, line, length, analysed, clean);
#endif
#if defined(BRAXLE_LEXER_SSE2)
        case lexer_isa::sse2:
            return lex_line_sse2(state, line, length, analysed, clean);
#endif
        default:
            return lex_line_portable(state, line, length, analysed, clean);
    }
}

}  // namespace

bool lexer_isa_available(lexer_isa isa) {
    switch (isa) {
        case lexer_isa::portable:
            return true;
        case lexer_isa::sse2:
#if defined(BRAXLE_LEXER_SSE2)
            return true;
#else
            return false;
#endif
        case lexer_isa::avx2:
#if defined(BRAXLE_LEXER_AVX2)
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
                   __builtin_cpu_supports("bmi");
#else
            return false;
#endif
    }
    return false;
}

lexer_isa best_lexer_isa() {
    static const lexer_isa best = [] {
        if (lexer_isa_available(lexer_isa::avx2)) {
            return lexer_isa::avx2;
        }
        return lexer_isa_available(lexer_isa::sse2) ? lexer_isa::sse2 : lexer_isa::portable;
    }();
    return best;
}

lexed_line lex_line(indenter_state* state, char* line, std::size_t length, char* analysed,
                    lexer_isa isa) {
    if (length == 0) {
        // Cleaned, an empty line is a newline alone.
        line[0] = '\n';
        line[1] = '\0';
        length = 1;
    }
    return lex_line_of(state, line, length, analysed, isa, true);
}

masked_line mask_line_reference(indenter_state* state, char* line) {
    mask_brace_literals(state, line);
    mask_string_literals(state, line);
    mask_block_comments(state, line);
    cut_line_comment(state, line);
    masked_line result{std::strlen(line), 0, 0};
    for (std::size_t column = 0; column < result.analysed_length; ++column) {
        result.opening += line[column] == '{';
        result.closing += line[column] == '}';
    }
    return result;
}

masked_line mask_line_blocks(indenter_state* state, char* line, std::size_t length, lexer_isa isa) {
    if (length == 0 || length > LEXER_MAX_LENGTH) {
        return mask_line_reference(state, line);
    }
    char analysed[LEXER_MAX_LENGTH];
    lexed_line lexed = lex_line_of(state, line, length, analysed, isa, false);
    if (lexed.blanked) {
        std::memcpy(line, analysed, lexed.analysed_length);
    }
    line[lexed.analysed_length] = '\0';
    return {lexed.analysed_length, lexed.opening, lexed.closing};
}
