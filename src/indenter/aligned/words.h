// The aligned style's word classes: what each byte can be in code, where a word ends, and the
// keywords that move the nesting or place a line. What is asked at nearly every byte is defined
// here, to be inlined where it is asked.
#ifndef BRAXLE_INDENTER_ALIGNED_WORDS_H_
#define BRAXLE_INDENTER_ALIGNED_WORDS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace aligned_internal {

// What each byte value can be in code, one bit each, so that a scan asks a table once per byte
// rather than comparing it with several characters.
inline constexpr std::uint8_t BYTE_SPACE = 1;       // space, tab, form feed, vertical tab, CR
inline constexpr std::uint8_t BYTE_WORD_START = 2;  // a letter, `_` or `$`
inline constexpr std::uint8_t BYTE_WORD = 4;        // a letter, digit, `_` or `$`
inline constexpr std::uint8_t BYTE_DIGIT = 8;

inline constexpr std::array<std::uint8_t, 256> byte_kinds = [] {
    std::array<std::uint8_t, 256> kinds{};
    for (int c : {' ', '\t', '\f', '\v', '\r'}) {
        kinds[c] = BYTE_SPACE;
    }
    for (int c = 0; c < 256; ++c) {
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
        bool digit = c >= '0' && c <= '9';
        kinds[c] |= letter ? BYTE_WORD_START | BYTE_WORD : 0;
        kinds[c] |= digit ? BYTE_DIGIT | BYTE_WORD : 0;
    }
    return kinds;
}();

inline bool byte_is(unsigned char c, std::uint8_t kind) {
    return (byte_kinds[c] & kind) != 0;
}

inline bool is_word_start(unsigned char c) {
    return byte_is(c, BYTE_WORD_START);
}

inline bool is_word_char(unsigned char c) {
    return byte_is(c, BYTE_WORD);
}

inline bool is_digit(unsigned char c) {
    return byte_is(c, BYTE_DIGIT);
}

// The end of the word that starts at `text[begin]`, a word start.
inline std::size_t word_end_of(const char* text, std::size_t begin, std::size_t end) {
    std::size_t at = begin + 1;
    while (at < end && is_word_char(static_cast<unsigned char>(text[at]))) {
        ++at;
    }
    return at;
}

// Whether the word `text[0..length)` is `keyword`, a literal: its length is known when this is
// compiled, so the comparison is a few instructions rather than calls.
template <std::size_t size>
inline bool word_is(const char* text, std::size_t length, const char (&keyword)[size]) {
    return length == size - 1 && std::memcmp(text, keyword, size - 1) == 0;
}

// The keywords that move the nesting or place a line.
enum class keyword : std::uint8_t {
    none,
    if_word,
    else_word,
    do_word,
    for_word,
    while_word,
    switch_word,
    case_word,
    default_word,
    break_word,
    return_word,
    goto_word,
    continue_word,
    extern_word,
    enum_word,
};

/// Which keyword a word is, told by its first letter and then compared with the few that start
/// with it, so that a word is compared once instead of with every keyword in turn. (Out of line:
/// inlined into the scan, it makes the scan slower.)
keyword keyword_of(const char* word, std::size_t length);

}  // namespace aligned_internal

#endif  // BRAXLE_INDENTER_ALIGNED_WORDS_H_
