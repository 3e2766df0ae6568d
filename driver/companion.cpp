// The choice and ending of the companion process over CompanionPlatform,
// and the name comparisons it needs; no platform calls of its own.
#include "driver/companion_process.h"

#include "driver/bounded_text.h"

const char* ExecutableBaseName(const char* path, bool (*isLeadByte)(unsigned char)) {
    const char* base = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (isLeadByte != nullptr && isLeadByte(static_cast<unsigned char>(*p)) && p[1] != '\0') {
            ++p;  // skip the trail byte, which may equal '\\'
        } else if (*p == '\\') {
            base = p + 1;
        }
    }
    return base;
}

int EndCompanionProcess(const CompanionPlatform* p) {
    void* list = p->openProcessList();
    if (list == nullptr) {
        return 0;
    }
    int read = 0;
    uint32_t id = 0;
    char name[260];
    while (p->nextProcess(list, &id, name, sizeof name)) {
        read = 1;
        name[sizeof name - 1] = '\0';
        if (!SameNameIgnoringCase(ExecutableBaseName(name, p->isLeadByte), "RiDuzero.exe") ||
            !p->inThisSession(id)) {
            continue;
        }
        void* process = p->openProcess(id);
        if (process == nullptr) {
            continue;
        }
        bool ended = p->terminate(process);
        if (ended) {
            p->awaitExit(process, kCompanionExitWaitMs);
        }
        p->closeProcess(process);
        if (ended) {
            break;
        }
    }
    p->closeProcessList(list);
    return read;
}
