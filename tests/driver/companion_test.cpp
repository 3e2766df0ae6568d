// The companion process's choice against a process list of the test's own:
// the executable name after the last backslash (double-byte aware) compared
// without regard to case the same in every locale, this session only, a
// match that cannot be opened passed over, and a bounded wait for the end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/bounded_text.h"
#include "driver/companion_process.h"

namespace {

// Lead bytes as in the Japanese code page (0x81-0x9F, 0xE0-0xFC).
bool ShiftJisLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

TEST(ExecutableBaseName, TakesThePartAfterTheLastBackslash) {
    struct Case {
        const char* path;
        bool doubleByte;
        const char* base;
    };
    const Case kCases[] = {
        {"RiDuzero.exe", false, "RiDuzero.exe"},
        {"C:\\Program Files\\Ri\\RiDuzero.exe", false, "RiDuzero.exe"},
        {"C:\\dir\\", false, ""},
        // 0x95 0x5C is one character whose trail byte is a backslash.
        {"C:\\\x95\\RiDuzero.exe", true, "\x95\\RiDuzero.exe"},
        {"C:\\\x95\\RiDuzero.exe", false, "RiDuzero.exe"},
        {"\x95", true, "\x95"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.path);
        EXPECT_STREQ(c.base, ExecutableBaseName(c.path, c.doubleByte ? ShiftJisLead : nullptr));
    }
}

// Only the letters A to Z are folded. The last two cases use bytes that some code pages pair with
// I, and neither of them may match.
TEST(SameNameIgnoringCase, FoldsOnlyTheLettersAToZ) {
    struct Case {
        const char* name;
        bool same;
    };
    const Case kCases[] = {
        {"RiDuzero.exe", true},
        {"RIDUZERO.EXE", true},
        {"riduzero.exe", true},
        {"RIDUZERO.EXE ", false},
        {"RiDuzero.ex", false},
        {"", false},
        {"R\xDD" "DUZERO.EXE", false},  // Turkish capital dotted I (code page 1254)
        {"R\xFD" "DUZERO.EXE", false},  // Turkish dotless i
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.same, SameNameIgnoringCase(c.name, "RiDuzero.exe"));
    }
}

// thisSession answers InSession. openable decides whether Open hands back a handle or null.
struct FakeProcess {
    uint32_t id;
    std::string name;
    bool thisSession;
    bool openable;
};

// The fake's state is global because the platform table holds plain function pointers with no
// context. next is Next's cursor, and calls records every step in order.
struct FakeProcesses {
    std::vector<FakeProcess> list;
    bool readable = true;
    size_t next = 0;
    std::vector<std::string> calls;  // "open 3", "end 3", "wait 3 5000", "close 3"
} fakeProcesses;

// The fake itself serves as the list handle, or null stands for an unreadable list.
void* OpenList() { return fakeProcesses.readable ? &fakeProcesses : nullptr; }
// snprintf cuts the name to size and ends it with a NUL. The function returns false once every
// entry has been handed out.
bool Next(void*, uint32_t* id, char* name, size_t size) {
    if (fakeProcesses.next >= fakeProcesses.list.size()) return false;
    const FakeProcess& p = fakeProcesses.list[fakeProcesses.next++];
    *id = p.id;
    snprintf(name, size, "%s", p.name.c_str());
    return true;
}
void CloseList(void*) { fakeProcesses.calls.push_back("close list"); }
// A linear search by id. InSession and Open dereference the result without a check, so they rely
// on ids that came from the list.
const FakeProcess* Find(uint32_t id) {
    for (const FakeProcess& p : fakeProcesses.list) {
        if (p.id == id) return &p;
    }
    return nullptr;
}
bool InSession(uint32_t id) { return Find(id)->thisSession; }
// The attempt is logged even when it fails, which is why the unopenable case shows "open 1" before
// "open 2". The entry's own address serves as the handle that End, Await and Close cast back.
void* Open(uint32_t id) {
    fakeProcesses.calls.push_back("open " + std::to_string(id));
    return Find(id)->openable ? const_cast<FakeProcess*>(Find(id)) : nullptr;
}
// Always reports success, so no case covers an end that fails.
bool End(void* p) {
    fakeProcesses.calls.push_back("end " + std::to_string(static_cast<FakeProcess*>(p)->id));
    return true;
}
void Await(void* p, uint32_t ms) {
    fakeProcesses.calls.push_back("wait " + std::to_string(static_cast<FakeProcess*>(p)->id) + " " +
                                  std::to_string(ms));
}
void Close(void* p) { fakeProcesses.calls.push_back("close " + std::to_string(static_cast<FakeProcess*>(p)->id)); }

// The order of entries must follow CompanionPlatform's fields. The fourth field is left null here.
const CompanionPlatform kFakeCompanion = {OpenList, Next, CloseList, nullptr, InSession, Open, End, Await, Close};

// Which process is ended, and how.
TEST(EndCompanionProcess, EndsTheFirstOwnOpenableMatchAndWaitsForIt) {
    struct Case {
        const char* what;
        std::vector<FakeProcess> list;
        bool readable;
        int result;
        std::vector<std::string> calls;
    };
    // The unreadable list gives 0 and closes nothing, and the empty list gives 0 but closes its
    // list. A readable list with entries gives 1 even when nothing matches. Only the first
    // openable match in this session is opened, ended, waited for with 5000 and closed, and the
    // list is closed last.
    const Case kCases[] = {
        {"unreadable list", {}, false, 0, {}},
        {"empty list", {}, true, 0, {"close list"}},
        {"no match", {{1, "OTHER.EXE", true, true}}, true, 1, {"close list"}},
        {"a full path, another case",
         {{1, "C:\\Program Files\\RIDUZERO.EXE", true, true}, {2, "RiDuzero.exe", true, true}},
         true,
         1,
         {"open 1", "end 1", "wait 1 5000", "close 1", "close list"}},
        {"another session's is passed over",
         {{1, "RiDuzero.exe", false, true}, {2, "riduzero.exe", true, true}},
         true,
         1,
         {"open 2", "end 2", "wait 2 5000", "close 2", "close list"}},
        {"one that cannot be opened is passed over",
         {{1, "RiDuzero.exe", true, false}, {2, "RiDuzero.exe", true, true}},
         true,
         1,
         {"open 1", "open 2", "end 2", "wait 2 5000", "close 2", "close list"}},
        {"a Turkish capital I is no I", {{1, "R\xDD" "DUZERO.EXE", true, true}}, true, 1, {"close list"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // The whole fake is reset for each case, so the cursor and the call log start empty.
        fakeProcesses = FakeProcesses();
        fakeProcesses.list = c.list;
        fakeProcesses.readable = c.readable;
        EXPECT_EQ(c.result, EndCompanionProcess(&kFakeCompanion));
        EXPECT_EQ(c.calls, fakeProcesses.calls);
    }
}

}  // namespace
