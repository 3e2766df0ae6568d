// The running CRC of extracted content, with the value of zlib's crc32 (the
// reflected CRC-32, complemented on entry and exit) but computed with
// carry-less multiplication where the processor has it: the table-driven
// update would otherwise take as long as the file I/O of an extraction.
// Record CRCs, a few bytes each, keep using crc32 directly.
#include <zlib.h>

#include "archive_internal.h"

#if (defined(__i386__) || defined(__x86_64__)) && (defined(__GNUC__) || defined(__clang__))
#define QST_CRC_CLMUL 1
#include <immintrin.h>
#endif

namespace {

#ifdef QST_CRC_CLMUL

#if defined(__i386__)
// 32-bit Windows keeps the stack only 4-byte aligned; SSE spills need 16.
#define QST_ALIGN_STACK __attribute__((force_align_arg_pointer))
#else
#define QST_ALIGN_STACK
#endif

// Folds `length` bytes (a multiple of 16, at least 64) into the raw CRC
// register `crc` (not complemented). Constants are the bit-reflected fold
// and Barrett constants of the CRC-32 polynomial 0x04C11DB7: x^(4*128+32),
// x^(4*128-32), x^(128+32), x^(128-32), x^64, P(x) and floor(x^64 / P(x)).
__attribute__((target("pclmul,sse4.1"))) QST_ALIGN_STACK uint32_t
FoldCrc(const unsigned char* bytes, size_t length, uint32_t crc) {
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596LL, 0x0154442bd4LL);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009eLL, 0x01751997d0LL);
    const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124LL);
    const __m128i poly = _mm_set_epi64x(0x01f7011641LL, 0x01db710641LL);
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);

    __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16));
    __m128i x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 32));
    __m128i x4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 48));
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(crc)));
    bytes += 64;
    length -= 64;

    // Four lanes of 128 bits, each folded 512 bits forward.
    while (length >= 64) {
        __m128i x5 = _mm_clmulepi64_si128(x1, k1k2, 0x00);
        __m128i x6 = _mm_clmulepi64_si128(x2, k1k2, 0x00);
        __m128i x7 = _mm_clmulepi64_si128(x3, k1k2, 0x00);
        __m128i x8 = _mm_clmulepi64_si128(x4, k1k2, 0x00);
        x1 = _mm_clmulepi64_si128(x1, k1k2, 0x11);
        x2 = _mm_clmulepi64_si128(x2, k1k2, 0x11);
        x3 = _mm_clmulepi64_si128(x3, k1k2, 0x11);
        x4 = _mm_clmulepi64_si128(x4, k1k2, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, x5), _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
        x2 = _mm_xor_si128(_mm_xor_si128(x2, x6), _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16)));
        x3 = _mm_xor_si128(_mm_xor_si128(x3, x7), _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 32)));
        x4 = _mm_xor_si128(_mm_xor_si128(x4, x8), _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 48)));
        bytes += 64;
        length -= 64;
    }

    // The four lanes into one, then the remaining 16-byte blocks.
    const __m128i lanes[3] = {x2, x3, x4};
    for (const __m128i& next : lanes) {
        __m128i x5 = _mm_clmulepi64_si128(x1, k3k4, 0x00);
        x1 = _mm_clmulepi64_si128(x1, k3k4, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, next), x5);
    }
    while (length >= 16) {
        __m128i x5 = _mm_clmulepi64_si128(x1, k3k4, 0x00);
        x1 = _mm_clmulepi64_si128(x1, k3k4, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes))), x5);
        bytes += 16;
        length -= 16;
    }

    // 128 bits to 64, then Barrett reduction to 32.
    x2 = _mm_clmulepi64_si128(x1, k3k4, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_and_si128(x1, low32);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, k5, 0x00), x2);
    x2 = _mm_and_si128(x1, low32);
    x2 = _mm_clmulepi64_si128(x2, poly, 0x10);
    x2 = _mm_and_si128(x2, low32);
    x2 = _mm_clmulepi64_si128(x2, poly, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

bool HasClmul() {
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return has;
}

#endif

}  // namespace

uint32_t UpdateCrc(uint32_t crc, const unsigned char* bytes, size_t length) {
#ifdef QST_CRC_CLMUL
    if (length >= 64 && HasClmul()) {
        size_t folded = length & ~static_cast<size_t>(15);
        crc = ~FoldCrc(bytes, folded, ~crc);
        bytes += folded;
        length -= folded;
    }
#endif
    while (length > 0) {
        uInt n = length > 0x40000000u ? 0x40000000u : static_cast<uInt>(length);
        crc = static_cast<uint32_t>(crc32(crc, bytes, n));
        bytes += n;
        length -= n;
    }
    return crc;
}
