// GaugeProgress: the gauge's positions over two files, and which reports are
// shown when they come from an extraction that reports every few kilobytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "driver/gauge_progress.h"

namespace {

// The formula on both sides of every step of the percentage, in both files,
// whatever order the reports come in (the kept range must never answer for
// a report outside it); sizes beyond 42,949,672 bytes do not wrap.
TEST(GaugeProgress, PositionFollowsTheFormula) {
    GaugeProgress progress;
    for (uint64_t total : {1ull, 3ull, 999983ull, 64ull << 20, 0xFFFFFFFFull}) {
        for (uint32_t filesDone = 0; filesDone < 2; filesDone++) {
            for (uint64_t percent = 0; percent <= 100; percent++) {
                uint64_t step = (percent * total + 99) / 100;
                for (uint64_t done : {step + 1, step, step - 1}) {
                    if (done > total) continue;
                    uint32_t expected = static_cast<uint32_t>(done * 100 / total) / 2 + filesDone * 50;
                    ASSERT_EQ(progress.Position(static_cast<uint32_t>(done), static_cast<uint32_t>(total), filesDone, 2),
                              expected)
                        << done << " of " << total << ", file " << filesDone;
                }
            }
        }
    }
    EXPECT_EQ(progress.Position(0, 0, 0, 2), 100u);    // an empty entry
    EXPECT_EQ(progress.Position(5, 10, 0, 0), 100u);   // no files to spread over
    EXPECT_EQ(progress.Position(5, 10, 0, 1), 50u);
    EXPECT_EQ(progress.Position(5, 10, 1, 3), 49u);    // 50 / 3 + 100 / 3
}

// A report's position is shown when it is the first, or differs from the
// last shown and ends an entry or comes a frame after it; the clock is read
// only when the position differs.
TEST(GaugeProgress, DueAtMostOnceAFrameAndAtAnEntrysEnd) {
    struct Case {
        uint32_t position;
        bool entryEnd;
        uint32_t now;
        bool due;
        bool clockRead;
    };
    const uint32_t frame = kGaugeFrameMs;
    const Case kCases[] = {
        {0, false, 1000, true, true},            // the first
        {0, false, 2000, false, false},          // the same position: no clock
        {7, false, 1000 + frame - 1, false, true},
        {9, false, 1000 + frame, true, true},    // a frame later: the latest position
        {10, true, 1001 + frame, true, true},    // an entry's end within the frame
        {10, true, 5000, false, false},          // ...but not twice
        {11, false, 0xFFFFFFF0u, true, true},
        {12, false, 0xFFFFFFF0u + frame, true, true},  // the clock wraps
    };
    GaugeProgress progress;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.position);
        bool read = false;
        EXPECT_EQ(progress.Due(c.position, c.entryEnd, [&] { read = true; return c.now; }), c.due);
        EXPECT_EQ(read, c.clockRead);
    }
    progress.Restart();
    EXPECT_TRUE(progress.Due(12, false, [] { return 0u; }));  // first again, even unchanged
}

// What an extraction thread hands over for two files reported every 4 KiB
// over 400 ms each: about one position a frame, each file's end always, and
// nothing twice in a row.
TEST(GaugeProgress, HandOverOfTwoFiles) {
    GaugeProgress progress;
    uint32_t now = 0;
    progress.Due(0, true, [&] { return now; });  // the gauge starts at 0
    std::vector<uint32_t> shown;
    const uint32_t total = 4u << 20;
    for (uint32_t file = 0; file < 2; file++) {
        for (uint32_t done = 0; done <= total; done += 4096) {
            now = (file * total + done) / (total / 400);
            uint32_t position = progress.Position(done, total, file, 2);
            if (progress.Due(position, done == total, [&] { return now; })) shown.push_back(position);
        }
    }
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), 100u);
    EXPECT_NE(std::find(shown.begin(), shown.end(), 50u), shown.end());
    EXPECT_LE(shown.size(), 2u * 400 / kGaugeFrameMs + 2);
    EXPECT_GE(shown.size(), 2u * 400 / kGaugeFrameMs - 2);
    for (size_t i = 1; i < shown.size(); i++) EXPECT_LT(shown[i - 1], shown[i]);
}

}  // namespace
