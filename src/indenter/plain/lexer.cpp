#include "indenter/plain/lexer.h"

#include <cstring>

#include "indenter/plain/indenter.h"
#include "indenter/plain/lexer_blocks.h"
#include "indenter/plain/masking.h"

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

using namespace lexer_blocks;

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
