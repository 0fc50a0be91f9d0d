// Reading the last few bytes of a line into a vector register without reading past them, for the
// classifiers that sort a line's bytes 16 or more at a time.
#ifndef BRAXLE_INDENTER_SHORT_LOAD_H_
#define BRAXLE_INDENTER_SHORT_LOAD_H_

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

// 8 or 4 bytes at `at`, in the low bytes of the value.
[[gnu::always_inline]] inline std::uint64_t load_bytes(const char* at, std::size_t count) {
    if (count == 8) {
        std::uint64_t bytes;
        std::memcpy(&bytes, at, 8);
        return bytes;
    }
    std::uint32_t bytes;
    std::memcpy(&bytes, at, 4);
    return bytes;
}

// The `left` bytes at `at` (1 to 15), in the low bytes of a register whose other bytes are
// zero, read in two overlapping loads of 8, 4 or 1 bytes.
[[gnu::always_inline]] inline __m128i load_short(const char* at, std::size_t left) {
    std::uint64_t low;
    std::uint64_t high = 0;
    if (left >= 8) {
        low = load_bytes(at, 8);
        if (left > 8) {
            high = load_bytes(at + left - 8, 8) >> (8 * (16 - left));
        }
    } else if (left >= 4) {
        low = load_bytes(at, 4) | load_bytes(at + left - 4, 4) << (8 * (left - 4));
    } else {
        auto byte = [&](std::size_t column) {
            return std::uint64_t{static_cast<unsigned char>(at[column])} << (8 * column);
        };
        low = byte(0) | byte(left / 2) | byte(left - 1);
    }
    return _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
}
#endif

#endif  // BRAXLE_INDENTER_SHORT_LOAD_H_
