// The running CRC of extracted content, with the value of zlib's crc32 (the
// reflected CRC-32, complemented on entry and exit) but computed with
// carry-less multiplication where the processor has it: the table-driven
// update would otherwise take as long as the file I/O of an extraction.
// Record CRCs, a few bytes each, keep using crc32 directly.
//
// Likewise the Adler-32 of a zlib stream's content, with the value of zlib's
// adler32 but summed with the vector unit: zlib's own takes a fifth of the
// instructions of an inflation.
#include <zlib.h>

#include "archive_internal.h"

#if (defined(__i386__) || defined(__x86_64__)) && (defined(__GNUC__) || defined(__clang__))
#define QST_CHECKSUM_VECTOR 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

#ifdef QST_CHECKSUM_VECTOR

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

// The processor's feature bits (leaf 1, ECX) read directly: the compiler's
// __builtin_cpu_supports links its whole processor model table (5 KB in the
// bootstrap) for the same bits.
bool HasFeatures(unsigned int bits) {
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bits) == bits;
}

bool HasClmul() {
    static const bool has = HasFeatures(bit_PCLMUL | bit_SSE4_1);
    return has;
}

constexpr uint32_t kAdlerBase = 65521;
constexpr size_t kAdlerBlock = 32;
// Blocks that may be summed before the sums must be reduced: 5552 bytes,
// the most for which s2 stays within 32 bits (zlib's NMAX).
constexpr size_t kAdlerBlocksPerReduction = 5552 / kAdlerBlock;

__attribute__((target("ssse3"))) inline uint32_t SumLanes(__m128i v) {
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

// Adds the whole 32-byte blocks of `bytes` (`blocks` of them) to the sums.
// In a block, byte i adds itself to s1 and (32 - i) times itself to s2, and
// every block adds 32 times the s1 it began with to s2.
__attribute__((target("ssse3"))) QST_ALIGN_STACK void
AdlerBlocks(const unsigned char* bytes, size_t blocks, uint32_t* s1, uint32_t* s2) {
    const __m128i firstWeights = _mm_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17);
    const __m128i secondWeights = _mm_setr_epi8(16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi16(1);
    while (blocks > 0) {
        size_t n = blocks < kAdlerBlocksPerReduction ? blocks : kAdlerBlocksPerReduction;
        blocks -= n;
        __m128i earlierS1 = _mm_setzero_si128();  // sum of the s1 each block began with, less the first
        __m128i sum1 = _mm_setzero_si128();
        __m128i sum2 = _mm_cvtsi32_si128(static_cast<int>(*s2));
        const uint32_t startS1 = *s1;
        for (size_t k = 0; k < n; k++) {
            __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
            __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16));
            earlierS1 = _mm_add_epi32(earlierS1, sum1);
            sum1 = _mm_add_epi32(sum1, _mm_sad_epu8(first, zero));
            sum1 = _mm_add_epi32(sum1, _mm_sad_epu8(second, zero));
            sum2 = _mm_add_epi32(sum2, _mm_madd_epi16(_mm_maddubs_epi16(first, firstWeights), ones));
            sum2 = _mm_add_epi32(sum2, _mm_madd_epi16(_mm_maddubs_epi16(second, secondWeights), ones));
            bytes += kAdlerBlock;
        }
        sum2 = _mm_add_epi32(sum2, _mm_slli_epi32(earlierS1, 5));
        uint32_t total2 = SumLanes(sum2) + static_cast<uint32_t>(n) * kAdlerBlock * startS1 % kAdlerBase;
        *s1 = (startS1 + SumLanes(sum1)) % kAdlerBase;
        *s2 = total2 % kAdlerBase;
    }
}

bool HasSsse3() {
    static const bool has = HasFeatures(bit_SSSE3);
    return has;
}

#endif

// zlib's checksums take a 32-bit length: longer runs go in pieces.
template <typename Update>
uint32_t ZlibInPieces(Update update, uint32_t value, const unsigned char* bytes, size_t length) {
    while (length > 0) {
        uInt n = length > 0x40000000u ? 0x40000000u : static_cast<uInt>(length);
        value = static_cast<uint32_t>(update(value, bytes, n));
        bytes += n;
        length -= n;
    }
    return value;
}

}  // namespace

uint32_t UpdateCrc(uint32_t crc, const unsigned char* bytes, size_t length) {
#ifdef QST_CHECKSUM_VECTOR
    if (length >= 64 && HasClmul()) {
        size_t folded = length & ~static_cast<size_t>(15);
        crc = ~FoldCrc(bytes, folded, ~crc);
        bytes += folded;
        length -= folded;
    }
#endif
    return ZlibInPieces(crc32, crc, bytes, length);
}

uint32_t UpdateAdler(uint32_t adler, const unsigned char* bytes, size_t length) {
#ifdef QST_CHECKSUM_VECTOR
    if (length >= 64 && HasSsse3()) {
        uint32_t s1 = adler & 0xFFFF, s2 = adler >> 16;
        size_t blocks = length / kAdlerBlock;
        AdlerBlocks(bytes, blocks, &s1, &s2);
        adler = s2 << 16 | s1;
        bytes += blocks * kAdlerBlock;
        length -= blocks * kAdlerBlock;
    }
#endif
    return ZlibInPieces(adler32, adler, bytes, length);
}
