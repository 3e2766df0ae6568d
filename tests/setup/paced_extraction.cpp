// The test build of the reference setup program (kvsetup_paced.exe): its
// call of QstExtractTreeW comes here (the build renames it), and each file
// is followed by the pause that KVSETUP_TEST_DELAY_MS names, so that tests
// and the demonstration can catch the run in the middle (only the first
// files' when KVSETUP_TEST_DELAY_FILES says how many). The setup
// program's own callback keeps being called meanwhile, which keeps its
// window responsive; a cancel there ends the pause and the run at once.
#include <windows.h>

#include <climits>
#include <cwchar>

#include "qstpkg.h"

namespace {

struct Paced {
    QstProgress progress;
    void* context;
    DWORD delayMs;
    unsigned long pausedFiles;  // files still to pause after
};

int PacedProgress(void* context, const QstProgressInfo* info) {
    Paced& paced = *static_cast<Paced*>(context);
    int result = paced.progress(paced.context, info);
    // Only a file's start pauses, never the removal after a cancel.
    if (info->entryDone != 0 || info->removing != 0 || result != 0 || paced.pausedFiles == 0) return result;
    paced.pausedFiles--;
    // Reported again as under way (entryDone not 0), so the file is not announced twice.
    QstProgressInfo again = *info;
    again.entryDone = 1;
    for (DWORD end = GetTickCount() + paced.delayMs; static_cast<LONG>(end - GetTickCount()) > 0;) {
        Sleep(20);
        result = paced.progress(paced.context, &again);
        if (result != 0) return result;
    }
    return 0;
}

}  // namespace

extern "C" int PacedExtractTreeW(QstPackage* package, const char* root, const wchar_t* folder, QstProgress progress,
                                 void* context) {
    wchar_t text[16];
    DWORD length = GetEnvironmentVariableW(L"KVSETUP_TEST_DELAY_MS", text, 16);
    if (length == 0 || length >= 16 || progress == nullptr) {
        return QstExtractTreeW(package, root, folder, progress, context);
    }
    Paced paced = {progress, context, static_cast<DWORD>(wcstoul(text, nullptr, 10)), ULONG_MAX};
    length = GetEnvironmentVariableW(L"KVSETUP_TEST_DELAY_FILES", text, 16);
    if (length != 0 && length < 16) paced.pausedFiles = wcstoul(text, nullptr, 10);
    return QstExtractTreeW(package, root, folder, PacedProgress, &paced);
}
