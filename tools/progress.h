// A one-line progress display on standard error, shown only when standard
// error is a terminal, so logs and pipes get the messages alone.
#ifndef TOOLS_PROGRESS_H
#define TOOLS_PROGRESS_H

#include <cstdint>
#include <string>

#include "host_process.h"

class Progress {
public:
    // Shows nothing unless `enabled`; use StandardErrorIsTerminal() for it.
    explicit Progress(bool enabled) : enabled_(enabled) {}
    ~Progress() { Finish(); }
    // "label  done/total" with a percentage; redrawn at most every 100 ms
    // unless the work item changed or is complete.
    void Update(const std::string& label, uint64_t done, uint64_t total);
    // Clears the line, so a following message starts on a clean line.
    void Finish();

private:
    bool enabled_;
    bool shown_ = false;
    std::string label_;
    int64_t lastDraw_ = 0;
};

#endif
