// Sizes as the system shows them: bytes below 1 KB, then three significant
// digits, cut rather than rounded, in the unit where the figure stays below
// 1000 (so 1000 KB is already "0.97 MB").
#include "byte_size.h"

#include <gtest/gtest.h>

namespace {

TEST(ByteSize, ThreeDigitsInTheLargestFittingUnit) {
    struct Case {
        uint64_t bytes;
        const char* number;
        ByteUnit unit;
    };
    const uint64_t kMB = 1024 * 1024, kGB = kMB * 1024, kTB = kGB * 1024;
    const Case kCases[] = {
        {0, "0", ByteUnit::Bytes},
        {1023, "1023", ByteUnit::Bytes},
        {1024, "1.00", ByteUnit::KB},
        {1536, "1.50", ByteUnit::KB},
        {10239, "9.99", ByteUnit::KB},
        {10240, "10.0", ByteUnit::KB},
        {102400, "100", ByteUnit::KB},
        {999 * 1024 + 1023, "999", ByteUnit::KB},
        {1000 * 1024, "0.97", ByteUnit::MB},
        {kMB + kMB / 2, "1.50", ByteUnit::MB},
        {5 * kGB + 1, "5.00", ByteUnit::GB},
        {999 * kGB, "999", ByteUnit::GB},
        {1000 * kGB, "0.97", ByteUnit::TB},
        {5000 * kTB, "5000", ByteUnit::TB},
        {UINT64_MAX, "16777215", ByteUnit::TB},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.bytes);
        ByteSize size = MeasureByteSize(c.bytes);
        EXPECT_EQ(size.number, c.number);
        EXPECT_EQ(size.unit, c.unit);
    }
}

}  // namespace
