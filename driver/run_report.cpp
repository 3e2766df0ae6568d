// ReportMessage over the installed sink; no platform calls.
#include "driver/run_report.h"

namespace {

MessageSink installedSink = nullptr;
bool silentRun = false;

}  // namespace

void SetMessageSink(MessageSink sink) { installedSink = sink; }

void SetSilentRun(bool silent) { silentRun = silent; }

bool SilentRun() { return silentRun; }

void ReportMessage(const char* text, HWND__* owner, const char* caption) {
    if (!silentRun && installedSink != nullptr) installedSink(text, caption, owner);
}
