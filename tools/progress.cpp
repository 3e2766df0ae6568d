// The progress line: carriage return and redraw, width-limited.
#include "progress.h"

#include <chrono>
#include <cstdio>

void Progress::Update(const std::string& label, uint64_t done, uint64_t total) {
    if (!enabled_) return;
    int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
    // Redraws only when the label changes, the item is complete, or 100 ms have passed since the
    // last draw.
    if (label == label_ && done != total && now - lastDraw_ < 100) return;
    label_ = label;
    lastDraw_ = now;
    // A zero total counts as complete; 50 of 200 shows 25.
    unsigned percent = total == 0 ? 100 : static_cast<unsigned>(done * 100 / total);
    // Long labels keep their last 57 characters after "...", filling the 60 columns.
    std::string shown = label.size() > 60 ? "..." + label.substr(label.size() - 57) : label;
    fprintf(stderr, "\r%-60s %3u%%", shown.c_str(), percent);
    fflush(stderr);
    shown_ = true;
}

void Progress::Finish() {
    if (!shown_) return;
    // The 65 spaces cover the 60-column label, its space and the four-column percentage.
    fprintf(stderr, "\r%-65s\r", "");
    fflush(stderr);
    shown_ = false;
    label_.clear();
}
