// zlib's crc32 and crc32_combine for the Windows programs that travel in
// every installer (the bootstrap, the setup program): the same values
// (the reflected CRC-32 of polynomial 0xEDB88320, complemented on entry and
// exit) from one 1 KB table made by the compiler, in place of zlib's braided
// version and its 5 KB of tables. Defined here, they keep the linker from
// taking zlib's crc32 object; their CRCs run mostly on the package
// library's carry-less path (archive_crc.cpp), which leaves these the short
// tails and records (and everything on a processor without it, about four
// times slower than zlib's). Any other symbol of that object would bring it back and
// the link would fail on the clash.
#include <zlib.h>

#include <cstdint>

namespace {

struct CrcTable {
    uint32_t entries[256];
};

constexpr CrcTable MakeTable() {
    CrcTable table{};
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table.entries[n] = c;
    }
    return table;
}

constexpr CrcTable kTable = MakeTable();

// a * b modulo the polynomial, both reflected (bit 31 is x^0).
constexpr uint32_t MultiplyModP(uint32_t a, uint32_t b) {
    uint32_t product = 0;
    for (uint32_t m = 1u << 31; m != 0; m >>= 1) {
        if ((a & m) != 0) product ^= b;
        b = (b & 1) != 0 ? (b >> 1) ^ 0xEDB88320u : b >> 1;
    }
    return product;
}

// x^(2^k) modulo the polynomial, k = 0..31.
constexpr CrcTable MakePowers() {
    CrcTable powers{};
    uint32_t p = 1u << 30;  // x^1
    for (int k = 0; k < 32; k++) {
        powers.entries[k] = p;
        p = MultiplyModP(p, p);
    }
    return powers;
}

constexpr CrcTable kPowers = MakePowers();
static_assert(kTable.entries[1] == 0x77073096u && kTable.entries[255] == 0x2D02EF8Du, "CRC-32 table");

}  // namespace

extern "C" uLong ZEXPORT crc32(uLong crc, const Bytef* buf, uInt len) {
    if (buf == Z_NULL) return 0;
    uint32_t c = ~static_cast<uint32_t>(crc);
    while (len-- > 0) c = kTable.entries[(c ^ *buf++) & 0xFF] ^ (c >> 8);
    return ~c;
}

// The CRC of A then B from crc(A), crc(B) and B's length: crc(A) shifted by
// 8 * length zero bits, which is a multiplication by x^(8 * length).
extern "C" uLong ZEXPORT crc32_combine(uLong crc1, uLong crc2, z_off_t length) {
    if (length < 0) return 0;  // zlib's answer too
    uint32_t shift = 1u << 31;  // x^0
    uint64_t n = static_cast<uint64_t>(length);
    for (int k = 3; n != 0; n >>= 1, k++) {
        if ((n & 1) != 0) shift = MultiplyModP(kPowers.entries[k & 31], shift);
    }
    return MultiplyModP(shift, static_cast<uint32_t>(crc1)) ^ (crc2 & 0xFFFFFFFFu);
}
