#include "indenter/code_masks.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The four letters of "enum", a mask each, turned into the mask of where the word starts.
std::uint64_t enum_starts(std::uint64_t e, std::uint64_t n, std::uint64_t u, std::uint64_t m) {
    return e & (n >> 1) & (u >> 2) & (m >> 3);
}

bool moves(unsigned char c) {
    switch (c) {
        case ';':
        case ',':
        case ':':
        case '=':
        case '(':
        case ')':
        case '[':
        case ']':
        case '{':
        case '}':
        case '"':
        case '\'':
        case '/':
            return true;
        default:
            return false;
    }
}

}  // namespace

code_masks classify_code_bytes(const char* at, std::size_t count) {
    code_masks masks{0, 0, 0, 0};
    std::uint64_t letters[4] = {};
    for (std::size_t i = 0; i < count && i < CODE_WINDOW; ++i) {
        const unsigned char c = static_cast<unsigned char>(at[i]);
        const unsigned char lower = c | 0x20;
        const bool space = c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r';
        const bool word =
            (lower >= 'a' && lower <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
        const std::uint64_t bit = std::uint64_t{1} << i;
        masks.space |= space ? bit : 0;
        masks.word |= word ? bit : 0;
        masks.moves |= moves(c) ? bit : 0;
        letters[0] |= c == 'e' ? bit : 0;
        letters[1] |= c == 'n' ? bit : 0;
        letters[2] |= c == 'u' ? bit : 0;
        letters[3] |= c == 'm' ? bit : 0;
    }
    masks.enum_at = enum_starts(letters[0], letters[1], letters[2], letters[3]);
    return masks;
}

#if defined(__SSE2__)

namespace {

// Whether each byte of `bytes` lies in [low, high]; bytes of 0x80 and above, negative as signed
// bytes, never do (both bounds are ASCII).
inline __m128i in_range(__m128i bytes, char low, char high) {
    return _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(static_cast<char>(low - 1))),
                         _mm_cmplt_epi8(bytes, _mm_set1_epi8(static_cast<char>(high + 1))));
}

inline __m128i equal(__m128i bytes, char wanted) {
    return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(wanted));
}

inline std::uint64_t bits(__m128i bytes) {
    return static_cast<std::uint16_t>(_mm_movemask_epi8(bytes));
}

// The masks of 16 bytes, the letters of "enum" in `letters`, moved `shift` bits up and added in.
inline void add_piece(__m128i bytes, unsigned shift, code_masks* masks, std::uint64_t letters[4]) {
    const __m128i lower = _mm_or_si128(bytes, _mm_set1_epi8(0x20));
    const __m128i words =
        _mm_or_si128(_mm_or_si128(in_range(lower, 'a', 'z'), in_range(bytes, '0', '9')),
                     _mm_or_si128(equal(bytes, '_'), equal(bytes, '$')));
    // Tab, newline, vertical tab, form feed and carriage return are 9 to 13: all but the newline.
    const __m128i spaces = _mm_or_si128(
        equal(bytes, ' '), _mm_andnot_si128(equal(bytes, '\n'), in_range(bytes, '\t', '\r')));
    // `(` `)` are 0x28 0x29, `:` `;` 0x3a 0x3b; `[` `]` `{` `}` are 0x5b 0x5d 0x7b 0x7d.
    const __m128i even = _mm_and_si128(bytes, _mm_set1_epi8(static_cast<char>(0xfe)));
    const __m128i upper = _mm_and_si128(bytes, _mm_set1_epi8(static_cast<char>(0xdf)));
    const __m128i pairs = _mm_or_si128(_mm_or_si128(equal(even, '('), equal(even, ':')),
                                       _mm_or_si128(equal(upper, '['), equal(upper, ']')));
    const __m128i singles =
        _mm_or_si128(_mm_or_si128(equal(bytes, ','), equal(bytes, '=')),
                     _mm_or_si128(_mm_or_si128(equal(bytes, '"'), equal(bytes, '\'')),
                                  equal(bytes, '/')));
    masks->space |= bits(spaces) << shift;
    masks->word |= bits(words) << shift;
    masks->moves |= bits(_mm_or_si128(pairs, singles)) << shift;
    letters[0] |= bits(equal(bytes, 'e')) << shift;
    letters[1] |= bits(equal(bytes, 'n')) << shift;
    letters[2] |= bits(equal(bytes, 'u')) << shift;
    letters[3] |= bits(equal(bytes, 'm')) << shift;
}

inline __m128i load(const char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

}  // namespace

code_masks classify_code(const char* at, std::size_t count) {
    count = count < CODE_WINDOW ? count : CODE_WINDOW;
    code_masks masks{0, 0, 0, 0};
    std::uint64_t letters[4] = {};
    if (count < 16) {
        // Copied into zeros first, so that nothing past its bytes is read; a zero byte is in no
        // mask.
        char padded[16] = {};
        std::memcpy(padded, at, count);
        add_piece(load(padded), 0, &masks, letters);
    } else {
        std::size_t column = 0;
        for (; column + 16 <= count; column += 16) {
            add_piece(load(at + column), static_cast<unsigned>(column), &masks, letters);
        }
        if (column < count) {
            // The last piece ends at the last byte, overlapping the one before: the bytes they
            // share get the same bits from both.
            add_piece(load(at + count - 16), static_cast<unsigned>(count - 16), &masks, letters);
        }
    }
    masks.enum_at = enum_starts(letters[0], letters[1], letters[2], letters[3]);
    return masks;
}

#else

code_masks classify_code(const char* at, std::size_t count) {
    return classify_code_bytes(at, count);
}

#endif
