// The work directory for real, over the Win32 table, in
// a TEMP directory of the test's own.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "archive/archive_file.h"
#include "driver/bootstrap_state.h"
#include "driver/held_files.h"
#include "driver/platform_win32.h"
#include "driver/work_directory.h"
#include "tests/support/process_environment.h"
#include "tests/support/test_files.h"

namespace {

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void WriteFile(const std::string& path, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f) << path;
    fputs("data", f);
    fclose(f);
    SetFileAttributesA(path.c_str(), attributes);
}

// The SIDs of the allowing entries of `path`'s access list, as text, and
// whether that list is protected from inheritance.
std::vector<std::string> AllowedSids(const std::string& path, bool* isProtected) {
    std::vector<std::string> sids;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &descriptor) != ERROR_SUCCESS)
        return sids;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    *isProtected = (control & SE_DACL_PROTECTED) != 0;
    for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; i++) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        char* text = nullptr;
        if (GetAce(dacl, i, reinterpret_cast<void**>(&ace)) && ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
            ConvertSidToStringSidA(&ace->SidStart, &text)) {
            sids.push_back(text);
            LocalFree(text);
        }
    }
    LocalFree(descriptor);
    return sids;
}

std::string CurrentUserSid() {
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    union {
        TOKEN_USER user;
        BYTE bytes[256];
    } owner;
    DWORD size = 0;
    char* text = nullptr;
    std::string sid;
    if (GetTokenInformation(token, TokenUser, &owner, sizeof owner, &size) &&
        ConvertSidToStringSidA(owner.user.User.Sid, &text)) {
        sid = text;
        LocalFree(text);
    }
    CloseHandle(token);
    return sid;
}

// Sets the directory's times `seconds` back.
void Age(const std::string& path, int seconds) {
    EXPECT_TRUE(guidrive::SetTimesBack(guidrive::Wide(path), seconds)) << path;
}

class WorkDirectoryWin32Test : public ::testing::Test {
protected:
    void SetUp() override {
        GetEnvironmentVariableA("TEMP", savedTemp_, sizeof savedTemp_);
        GetEnvironmentVariableA("TMP", savedTmp_, sizeof savedTmp_);
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        base_ = std::string(temp) + "qst_work_" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(base_.c_str(), nullptr);
        SetEnvironmentVariableA("TEMP", base_.c_str());
        SetEnvironmentVariableA("TMP", base_.c_str());
        SetWorkDirectoryPlatform(Win32WorkDirectoryPlatform());
        CreateBootstrapState(GetModuleHandleA(nullptr));
    }
    void TearDown() override {
        RemoveWorkDirectory(bootstrapState->workDirectoryPath);
        for (int n = 0; n < 10; ++n) {
            std::string dir = Name(n);
            RemoveWorkDirectory(dir.c_str());
        }
        RemoveDirectoryA(base_.c_str());
        ReleaseBootstrapState();
        SetEnvironmentVariableA("TEMP", savedTemp_[0] ? savedTemp_ : nullptr);
        SetEnvironmentVariableA("TMP", savedTmp_[0] ? savedTmp_ : nullptr);
    }
    std::string Name(int n) { return base_ + "\\KVSETUP" + std::to_string(n) + ".TMP"; }
    std::string base_;
    char savedTemp_[MAX_PATH] = "";
    char savedTmp_[MAX_PATH] = "";
};

// Made in TEMP; removal deletes read-only, hidden and system files, the
// run's files and the directory, and a second removal does no harm.
TEST_F(WorkDirectoryWin32Test, CreatesInTempAndRemovesEverything) {
    ASSERT_EQ(1, CreateWorkDirectory());
    const std::string dir = bootstrapState->workDirectoryPath;
    EXPECT_EQ(Name(0), dir);
    ASSERT_TRUE(Exists(dir));
    WriteFile(dir + "\\SETUP.LNG");
    WriteFile(dir + "\\READONLY.TXT", FILE_ATTRIBUTE_READONLY);
    WriteFile(dir + "\\HIDDEN.TXT", FILE_ATTRIBUTE_HIDDEN);
    WriteFile(dir + "\\SYSTEM.TXT", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY);
    snprintf(bootstrapState->settingsFilePath, kPathSize, "%s\\SETUP.PKG", dir.c_str());
    WriteFile(bootstrapState->settingsFilePath);
    RemoveWorkDirectory(dir.c_str());
    EXPECT_FALSE(Exists(dir));
    RemoveWorkDirectory(dir.c_str());
    RemoveWorkDirectory("");
}

// A stale directory (older than an hour) is emptied and its number reused.
TEST_F(WorkDirectoryWin32Test, ClearsAStaleDirectoryAndReusesIt) {
    CreateDirectoryA(Name(0).c_str(), nullptr);
    WriteFile(Name(0) + "\\OLD.DLL", FILE_ATTRIBUTE_READONLY);
    Age(Name(0), 2 * 3600);
    CreateDirectoryA(Name(1).c_str(), nullptr);
    WriteFile(Name(1) + "\\BUSY.EXE");
    ASSERT_EQ(1, CreateWorkDirectory());
    EXPECT_EQ(Name(0), bootstrapState->workDirectoryPath);
    EXPECT_FALSE(Exists(Name(0) + "\\OLD.DLL"));
    EXPECT_TRUE(Exists(Name(1) + "\\BUSY.EXE"));
}

// Ten busy directories in TEMP: the hidden, system fallback at the root of
// a fixed drive.
TEST_F(WorkDirectoryWin32Test, TenBusyDirectoriesLeadToTheDriveRoot) {
    for (int n = 0; n < 10; ++n) {
        CreateDirectoryA(Name(n).c_str(), nullptr);
        WriteFile(Name(n) + "\\BUSY.EXE");
    }
    char drives[27];
    ASSERT_GT(ListFixedDrives(drives), 0);
    ASSERT_EQ(1, CreateWorkDirectory());
    const std::string dir = bootstrapState->workDirectoryPath;
    ASSERT_EQ(15u, dir.size()) << dir;
    EXPECT_NE(nullptr, strchr(drives, dir[0])) << drives;
    EXPECT_EQ(":\\KVSETUP", dir.substr(1, 9));
    DWORD attributes = GetFileAttributesA(dir.c_str());
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
              attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    // A drive root is shared by all users: only the user, the system and
    // the administrators are let in. (Wine keeps no access list of its own
    // but the owner's, group's and others' permissions, and shows the list
    // made from those: there the others are left out and the user is in.)
    bool isProtected = false;
    std::vector<std::string> sids = AllowedSids(dir, &isProtected);
    EXPECT_NE(sids.end(), std::find(sids.begin(), sids.end(), CurrentUserSid()));
    for (const std::string& sid : sids) {
        EXPECT_TRUE(sid == "S-1-5-18" || sid == "S-1-5-32-544" || sid == CurrentUserSid()) << sid;
    }
    RemoveWorkDirectory(dir.c_str());
    EXPECT_FALSE(Exists(dir));
    for (int n = 0; n < 10; ++n) {
        EXPECT_TRUE(Exists(Name(n) + "\\BUSY.EXE"));
    }
}

// The free-space query answers for a fixed drive, also on its second call
// (bound by then).
TEST(QueryFreeSpaceWin32, AnswersForTheSystemDrive) {
    for (int i = 0; i < 2; ++i) {
        uint64_t available = 0, total = 0, totalFree = 0;
        ASSERT_NE(0, QueryFreeSpace("C:\\", &available, &total, &totalFree));
        EXPECT_GT(available, 0u);
        EXPECT_GE(total, available);
    }
    uint64_t available = 0, total = 0;
    EXPECT_EQ(0, QueryFreeSpace("Q:\\nowhere\\", &available, &total, nullptr));
}

// A held file cannot be written, renamed or deleted by anyone until it is
// let go of, yet it can still be read and loaded; it is held only when its
// content is the one checked and nobody has it open to write.
TEST_F(WorkDirectoryWin32Test, HeldFileIsCheckedAndLockedUntilReleased) {
    const std::string path = base_ + "\\HELD.EXE";
    WriteFile(path);  // "data"
    const uint32_t crc = ArchiveCrc("data", 4);
    EXPECT_FALSE(HoldFile(path.c_str(), crc ^ 1));
    EXPECT_FALSE(IsFileHeld(path.c_str()));
    HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, writer);
    EXPECT_FALSE(HoldFile(path.c_str(), crc)) << "held while another process may write";
    CloseHandle(writer);

    ASSERT_TRUE(HoldFile(path.c_str(), crc));
    EXPECT_TRUE(IsFileHeld(path.c_str()));
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE |
                                                FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(DeleteFileA(path.c_str()));
    EXPECT_FALSE(MoveFileA(path.c_str(), (path + ".OLD").c_str()));
    HANDLE loader = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, loader);
    CloseHandle(loader);

    ReleaseHeldFile(path.c_str());
    EXPECT_FALSE(IsFileHeld(path.c_str()));
    EXPECT_TRUE(DeleteFileA(path.c_str()));
}

}  // namespace
