// Where the progress window's gauge stands while files are extracted one
// after the other, and which of an entry's many progress reports are worth
// showing. Portable: both the callback that moves the gauge on the window's
// own thread and the one that hands positions over from an extraction
// thread decide with it; neither the window nor the clock is known here.
#ifndef DRIVER_GAUGE_PROGRESS_H
#define DRIVER_GAUGE_PROGRESS_H

#include <cstdint>

// The gauge moves at most once a frame (20 times a second), and always at an
// entry's last report: a bar that moves twenty times a second looks as
// smooth as one that moves at every report, and each move costs most of a
// millisecond of requests to the window system.
constexpr uint32_t kGaugeFrameMs = 50;

class GaugeProgress {
public:
    // The position after `done` of `total` bytes of the file that follows
    // `filesDone` of `filesTotal` files:
    //   (done * 100 / total) / filesTotal + filesDone * 100 / filesTotal
    // with done * 100 formed in 64 bits (no wrap beyond 42,949,672 bytes);
    // 100 when `total` or `filesTotal` is 0. Reports come every few
    // kilobytes, tens of thousands for a large entry, while the gauge has 101
    // positions: the range of `done` that keeps the last result is kept, so
    // most calls cost a few comparisons instead of two 64-bit divisions.
    uint32_t Position(uint32_t done, uint32_t total, uint32_t filesDone, uint32_t filesTotal);

    // True when `position` is to be shown now, and then taken as shown: it
    // is the first since Restart, or it differs from the one last shown and
    // either ends an entry (`entryEnd`) or comes kGaugeFrameMs or more after
    // the last one shown. A position passed over is carried, or passed, by a
    // later report. `clock()` gives milliseconds (wrapping) and is called
    // only when the position differs or is the first.
    template <typename Clock>
    bool Due(uint32_t position, bool entryEnd, Clock clock) {
        if (shown && position == shownPosition) return false;
        uint32_t now = static_cast<uint32_t>(clock());
        if (shown && now - lastShown < kGaugeFrameMs && !entryEnd) return false;
        shown = true;
        shownPosition = position;
        lastShown = now;
        return true;
    }

    // Forgets what was shown: the next position is due whatever it is.
    void Restart() { shown = false; }

private:
    bool shown = false;
    uint32_t shownPosition = 0;
    uint32_t lastShown = 0;

    // The last Position worked out, and the `done` in [from, to) that give it.
    bool valid = false;
    uint32_t total = 0, filesDone = 0, filesTotal = 0;
    uint64_t from = 0, to = 0;
    uint32_t position = 0;
};

#endif
