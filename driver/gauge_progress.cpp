// The gauge's position for a progress report, with the range of reports
// that keep it.
#include "driver/gauge_progress.h"

uint32_t GaugeProgress::Position(uint32_t done, uint32_t total, uint32_t filesDone, uint32_t filesTotal) {
    if (total == 0 || filesTotal == 0) return 100;
    if (valid && this->total == total && this->filesDone == filesDone && this->filesTotal == filesTotal &&
        done >= from && done < to)
        return position;
    uint64_t wide = total;
    uint64_t percent = static_cast<uint64_t>(done) * 100 / wide;
    position = static_cast<uint32_t>(percent / filesTotal) + filesDone * 100 / filesTotal;
    // Every done in [ceil(percent * total / 100), ceil((percent + 1) * total / 100))
    // gives this percent, and so this position.
    valid = true;
    this->total = total;
    this->filesDone = filesDone;
    this->filesTotal = filesTotal;
    from = (percent * wide + 99) / 100;
    to = ((percent + 1) * wide + 99) / 100;
    return position;
}
