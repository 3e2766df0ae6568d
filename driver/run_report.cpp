// ReportMessage over the installed sink and the log; no platform calls.
#include "driver/run_report.h"

#include "driver/run_log.h"

namespace {

MessageSink installedSink = nullptr;
bool silentRun = false;

}  // namespace

void SetMessageSink(MessageSink sink) { installedSink = sink; }

void SetSilentRun(bool silent) { silentRun = silent; }

bool SilentRun() { return silentRun; }

void ReportMessage(const char* text, HWND__* owner, const char* caption, const wchar_t* shown) {
    // Logged first: the box may stay up for hours.
    LogEvent(silentRun ? "message (silent, not shown): %s" : "message: %s", text);
    if (!silentRun && installedSink != nullptr) installedSink(text, caption, owner, shown);
}
