#include "indenter/aligned/code_events.h"

#include <array>

#include "indenter/block_walk.h"

namespace {

constexpr std::size_t WINDOW = BLOCK_BYTES;

constexpr std::array<bool, 256> stop_bytes = [] {
    std::array<bool, 256> stops{};
    for (int c : {'/', '"', '\'', '(', ')', '[', ']', '{', '}', ';', ',', ':', '='}) {
        stops[c] = true;
    }
    return stops;
}();

bool is_lexical(unsigned char byte) {
    return byte == '/' || byte == '"' || byte == '\'';
}

#if defined(__SSE2__)
__m128i equal(__m128i bytes, char wanted) {
    return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(wanted));
}

std::uint64_t bits_of(__m128i matches) {
    return static_cast<std::uint16_t>(_mm_movemask_epi8(matches));
}

__m128i lexical_in(__m128i piece) {
    return _mm_or_si128(_mm_or_si128(equal(piece, '/'), equal(piece, '"')), equal(piece, '\''));
}

// How the block walk adds a piece's bits to a window.
struct window_of_pieces {
    static void add(event_window* window, const event_window& piece, unsigned shift) {
        window->stops |= piece.stops << shift;
        window->m_letters |= piece.m_letters << shift;
    }
};

// The bits of a piece of 16 bytes (or of fewer, padded with zero bytes, which are neither stops
// nor letters).
struct stops_and_m : window_of_pieces {
    static event_window sort(__m128i piece) {
        // Pairs of stops one bit apart are found in one compare each: `(` and `)` (0x28, 0x29)
        // and `:` and `;` (0x3a, 0x3b) with the low bit set, `[` and `{` (0x5b, 0x7b) and `]`
        // and `}` (0x5d, 0x7d) with the 0x20 bit set.
        const __m128i low_bit = _mm_or_si128(piece, _mm_set1_epi8(0x01));
        const __m128i case_bit = _mm_or_si128(piece, _mm_set1_epi8(0x20));
        __m128i stops = _mm_or_si128(equal(low_bit, ')'), equal(low_bit, ';'));
        stops = _mm_or_si128(stops, _mm_or_si128(equal(case_bit, '{'), equal(case_bit, '}')));
        stops = _mm_or_si128(stops, _mm_or_si128(equal(piece, ','), equal(piece, '=')));
        stops = _mm_or_si128(stops, lexical_in(piece));
        return {bits_of(stops), bits_of(equal(piece, 'm'))};
    }
};

// The same for a preprocessor line: only what may open a comment or a literal.
struct quotes_and_slashes : window_of_pieces {
    static event_window sort(__m128i piece) { return {bits_of(lexical_in(piece)), 0}; }
};
#endif

}  // namespace

event_window find_events_bytewise(const char* at, std::size_t left) {
    const std::size_t count = left < WINDOW ? left : WINDOW;
    event_window window{0, 0};
    for (std::size_t column = 0; column < count; ++column) {
        const auto byte = static_cast<unsigned char>(at[column]);
        window.stops |= std::uint64_t{stop_bytes[byte]} << column;
        window.m_letters |= std::uint64_t{byte == 'm'} << column;
    }
    return window;
}

event_window find_events(const char* at, std::size_t left) {
#if defined(__SSE2__)
    return walk_block<stops_and_m>(at, left);
#else
    return find_events_bytewise(at, left);
#endif
}

std::uint64_t find_lexical_bytewise(const char* at, std::size_t left) {
    const std::size_t count = left < WINDOW ? left : WINDOW;
    std::uint64_t lexical = 0;
    for (std::size_t column = 0; column < count; ++column) {
        lexical |= std::uint64_t{is_lexical(static_cast<unsigned char>(at[column]))} << column;
    }
    return lexical;
}

std::uint64_t find_lexical(const char* at, std::size_t left) {
#if defined(__SSE2__)
    return walk_block<quotes_and_slashes>(at, left).stops;
#else
    return find_lexical_bytewise(at, left);
#endif
}
