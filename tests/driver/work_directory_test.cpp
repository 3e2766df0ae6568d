// CreateWorkDirectory, RemoveWorkDirectory and QueryFreeSpace against an
// in-memory file system and drive table.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "driver/bootstrap_state.h"
#include "driver/run_report.h"
#include "driver/work_directory.h"

namespace {

constexpr int64_t kNow = 1800000000;

struct Node {
    bool directory = false;
    bool timeReadable = true;
    int64_t created = kNow;
    uint32_t attributes = kAttributesNormal;
    bool locked = false;  // in use: cannot be deleted
    bool link = false;    // a symbolic link or junction: never claimed, deleted or entered
    bool claimed = false; // held by a run
    bool privateToUser = false;
};

struct Drive {
    uint64_t freeBytes = 0;
    bool probeWorks = true;
};

// The state behind the double's functions.
struct FakeSystem {
    std::map<char, Drive> drives;
    std::map<std::string, std::string> environment;
    std::map<std::string, Node> nodes;
    std::set<std::string> refuseCreate;
    std::vector<std::string> probes;
    std::vector<std::string> messages;
    std::string currentDirectory;
    unsigned errorMode = 0;
    int releases = 0;
    bool haveExtended = true;
    uint32_t extendedError = 0;  // non-zero: the extended query fails with it
    int extendedCalls = 0;
    int clusterCalls = 0;
    uint32_t logicalDrives = 0x03FFFFFF;
    std::string typeAsked;

    void AddDirectory(const std::string& path, int64_t age, bool timeReadable = true) {
        Node node;
        node.directory = true;
        node.created = kNow - age;
        node.timeReadable = timeReadable;
        nodes[path] = node;
    }
    void AddFile(const std::string& path, uint32_t attributes = 0x07) {
        Node node;
        node.attributes = attributes;
        nodes[path] = node;
    }
    bool Has(const std::string& path) const { return nodes.count(path) != 0; }
};

FakeSystem* fake = nullptr;

std::string Parent(const std::string& path) {
    size_t slash = path.rfind('\\');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

unsigned DriveType(const char* root) {
    fake->typeAsked.push_back(root[0]);
    return fake->drives.count(root[0]) ? kDriveFixed : 1;
}
uint32_t LogicalDrives() { return fake->logicalDrives; }

int Extended(const char* root, uint64_t* available, uint64_t* total, uint64_t* totalFree,
             uint32_t* error) {
    ++fake->extendedCalls;
    if (fake->extendedError != 0) {
        *error = fake->extendedError;
        return 0;
    }
    *available = fake->drives[root[0]].freeBytes;
    *total = *available * 2;
    if (totalFree != nullptr) *totalFree = *available;
    return 1;
}

FreeSpaceExFunction FindExtended() { return fake->haveExtended ? Extended : nullptr; }

// 64 KiB clusters; free bytes are rounded down to whole clusters.
int Clusters(const char* root, uint32_t* spc, uint32_t* bps, uint32_t* freeClusters,
             uint32_t* totalClusters) {
    ++fake->clusterCalls;
    *spc = 128;
    *bps = 512;
    uint64_t clusters = fake->drives[root[0]].freeBytes / 65536;
    *freeClusters = clusters > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(clusters);
    *totalClusters = 0xFFFFFFFFu;
    return 1;
}

int Probe(const char* root) {
    fake->probes.push_back(root);
    return fake->drives.count(root[0]) && fake->drives[root[0]].probeWorks;
}

size_t ReadEnvironment(const char* name, char* buffer, size_t size) {
    auto it = fake->environment.find(name);
    if (it == fake->environment.end()) return 0;
    if (it->second.size() + 1 > size) return it->second.size() + 1;
    memcpy(buffer, it->second.c_str(), it->second.size() + 1);
    return it->second.size();
}

int64_t Now() { return kNow; }
unsigned ErrorMode(unsigned mode) {
    unsigned previous = fake->errorMode;
    fake->errorMode = mode;
    return previous;
}
int Exists(const char* path) { return fake->Has(path); }
void* Claim(const char* path, int64_t* seconds) {
    auto it = fake->nodes.find(path);
    if (it == fake->nodes.end() || !it->second.directory || it->second.link || it->second.claimed ||
        !it->second.timeReadable)
        return nullptr;
    it->second.claimed = true;
    *seconds = it->second.created;
    static int token;
    return &token;
}
void Drop(void*, const char* path) {
    auto it = fake->nodes.find(path);
    if (it == fake->nodes.end()) return;
    EXPECT_TRUE(it->second.claimed) << path;
    it->second.claimed = false;
    it->second.attributes = kAttributesNormal;
    for (const auto& node : fake->nodes) {
        if (Parent(node.first) == path) return;
    }
    fake->nodes.erase(it);
}
void ForEach(const char* pattern, void (*visit)(const char*, void*), void* context) {
    std::string directory = Parent(pattern);
    std::vector<std::string> names = {".", ".."};
    for (const auto& node : fake->nodes) {
        if (Parent(node.first) == directory) names.push_back(node.first.substr(directory.size() + 1));
    }
    for (const std::string& name : names) visit(name.c_str(), context);
}
int SetAttributesFake(const char* path, uint32_t attributes) {
    auto it = fake->nodes.find(path);
    if (it == fake->nodes.end()) return 0;
    it->second.attributes = attributes;
    return 1;
}
int DeleteFileFake(const char* path) {
    auto it = fake->nodes.find(path);
    // Like the platform: plain files only, read-only ones too.
    if (it == fake->nodes.end() || it->second.directory || it->second.link || it->second.locked) return 0;
    fake->nodes.erase(it);
    return 1;
}
int CreateDirectoryFake(const char* path, int privateToUser) {
    if (fake->Has(path) || fake->refuseCreate.count(path)) return 0;
    fake->AddDirectory(path, 0);
    fake->nodes[path].privateToUser = privateToUser != 0;
    return 1;
}
int SetCurrent(const char* path) {
    fake->currentDirectory = path;
    return 1;
}
void ShowError(const char* text, const char*, HWND__*, const wchar_t*) { fake->messages.push_back(text); }
void Release() { ++fake->releases; }

const WorkDirectoryPlatform kFake = {
    DriveType, FindExtended, Clusters, Probe,   ReadEnvironment,   Now,            ErrorMode,           Exists,
    Claim,     Drop,         ForEach,  SetAttributesFake, DeleteFileFake, CreateDirectoryFake, SetCurrent, LogicalDrives,
};
const WorkDirectoryInterface kFakeInterface = {Release};

class WorkDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake = &system_;
        SetWorkDirectoryPlatform(&kFake);
        SetWorkDirectoryInterface(&kFakeInterface);
        SetMessageSink(ShowError);
        CreateBootstrapState(nullptr);
        system_.drives['C'].freeBytes = 5ull << 30;
        system_.drives['D'].freeBytes = 9ull << 30;
    }
    void TearDown() override {
        ReleaseBootstrapState();
        SetWorkDirectoryPlatform(nullptr);
        SetWorkDirectoryInterface(nullptr);
        SetMessageSink(nullptr);
        fake = nullptr;
    }
    std::string Created() {
        EXPECT_EQ(1, CreateWorkDirectory());
        EXPECT_TRUE(system_.messages.empty());
        EXPECT_EQ(0u, system_.errorMode) << "error mode restored";
        return bootstrapState->workDirectoryPath;
    }
    FakeSystem system_;
};

// Where the directory goes, by environment and drives.
TEST_F(WorkDirectoryTest, ChoosesTempThenTmpThenTheBestDrive) {
    struct Case {
        const char* what;
        const char* temp;  // null: not set
        const char* tmp;
        uint64_t freeC, freeD;
        const char* expected;
    };
    const std::string longValue(300, 'x');
    // 241 characters: KVSETUP0.TMP fits below it, SETUPNTR.DLL in that not.
    const std::string longTemp = "C:\\" + std::string(238, 't');
    const std::string roomyTemp = "C:\\" + std::string(230, 't');  // 233: the longest that leaves room
    const std::string roomyWork = roomyTemp + "\\KVSETUP0.TMP";
    const Case kCases[] = {
        {"TEMP", "C:\\Temp", "C:\\Tmp", 5, 9, "C:\\Temp\\KVSETUP0.TMP"},
        {"TEMP ends in a backslash", "C:\\Temp\\", nullptr, 5, 9, "C:\\Temp\\KVSETUP0.TMP"},
        {"TEMP empty: TMP", "", "C:\\Tmp", 5, 9, "C:\\Tmp\\KVSETUP0.TMP"},
        {"TEMP too long: TMP", longValue.c_str(), "C:\\Tmp", 5, 9, "C:\\Tmp\\KVSETUP0.TMP"},
        {"TEMP without room for the run's files: TMP", longTemp.c_str(), "C:\\Tmp", 5, 9, "C:\\Tmp\\KVSETUP0.TMP"},
        {"TEMP with just room", roomyTemp.c_str(), nullptr, 5, 9, roomyWork.c_str()},
        {"TEMP and TMP without room: most free", longTemp.c_str(), longTemp.c_str(), 5, 9, "D:\\KVSETUP0.TMP"},
        {"neither: most free", nullptr, nullptr, 5, 9, "D:\\KVSETUP0.TMP"},
        {"tie: lower letter", nullptr, nullptr, 7, 7, "C:\\KVSETUP0.TMP"},
        {"zero bytes never chosen", nullptr, nullptr, 0, 3, "D:\\KVSETUP0.TMP"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        system_ = FakeSystem();
        SetWorkDirectoryPlatform(&kFake);
        system_.drives['C'].freeBytes = c.freeC << 30;
        system_.drives['D'].freeBytes = c.freeD << 30;
        system_.AddDirectory("C:\\Temp", 0);
        system_.AddDirectory("C:\\Tmp", 0);
        system_.AddDirectory(roomyTemp, 0);
        if (c.temp) system_.environment["TEMP"] = c.temp;
        if (c.tmp) system_.environment["TMP"] = c.tmp;
        EXPECT_EQ(c.expected, Created());
        // The drives are probed even when TEMP decides.
        EXPECT_EQ((std::vector<std::string>{"C:\\", "D:\\"}), system_.probes);
        EXPECT_EQ(kAttributesNormal, system_.nodes[c.expected].attributes);
    }
}

// Only letters that name a drive are asked for their type; without the
// list of drives every letter is asked.
TEST_F(WorkDirectoryTest, AsksOnlyDrivesThatExist) {
    system_.logicalDrives = 1u << ('C' - 'A') | 1u << ('E' - 'A');
    char drives[27];
    EXPECT_EQ(1, ListFixedDrives(drives));
    EXPECT_STREQ("C", drives);
    EXPECT_EQ("CE", system_.typeAsked);

    WorkDirectoryPlatform withoutList = kFake;
    withoutList.logicalDrives = nullptr;
    SetWorkDirectoryPlatform(&withoutList);
    system_.typeAsked.clear();
    EXPECT_EQ(2, ListFixedDrives(drives));
    EXPECT_STREQ("CD", drives);
    EXPECT_EQ(26u, system_.typeAsked.size());
}

// A drive whose probe fails or whose space cannot be read is passed over.
TEST_F(WorkDirectoryTest, PassesOverDrivesThatFailTheProbe) {
    system_.drives['D'].probeWorks = false;
    system_.drives['E'].freeBytes = 1;
    EXPECT_EQ("C:\\KVSETUP0.TMP", Created());
}

// Ten young directories with files: the hidden fallback at the best root.
TEST_F(WorkDirectoryTest, TenBusyDirectoriesLeadToTheHiddenFallback) {
    system_.environment["TEMP"] = "C:\\Temp";
    system_.AddDirectory("C:\\Temp", 0);
    for (int n = 0; n < 10; ++n) {
        std::string dir = "C:\\Temp\\KVSETUP" + std::to_string(n) + ".TMP";
        system_.AddDirectory(dir, 60);
        system_.AddFile(dir + "\\KVSETUP.EXE");
    }
    system_.AddDirectory("D:\\KVSETUP0.TMP", 0);  // taken: the next number
    EXPECT_EQ("D:\\KVSETUP1.TMP", Created());
    EXPECT_EQ(kAttributesHiddenSystem, system_.nodes["D:\\KVSETUP1.TMP"].attributes);
    EXPECT_TRUE(system_.Has("C:\\Temp\\KVSETUP4.TMP\\KVSETUP.EXE"));
}

// Stale directories are emptied and removed, their numbers reused; an empty
// young one goes too; one without a readable time is left alone.
TEST_F(WorkDirectoryTest, ClearsStaleDirectoriesAndReusesTheirNumbers) {
    system_.environment["TEMP"] = "C:\\Temp";
    system_.AddDirectory("C:\\Temp", 0);
    system_.AddDirectory("C:\\Temp\\KVSETUP0.TMP", 3600);
    system_.AddFile("C:\\Temp\\KVSETUP0.TMP\\SETUP.LNG", 0x07);
    system_.AddDirectory("C:\\Temp\\KVSETUP0.TMP\\SUB", 3600);
    system_.AddDirectory("C:\\Temp\\KVSETUP1.TMP", 3599);
    system_.AddFile("C:\\Temp\\KVSETUP1.TMP\\KVSETUP.EXE");
    system_.AddDirectory("C:\\Temp\\KVSETUP2.TMP", 7200, false);
    system_.AddFile("C:\\Temp\\KVSETUP2.TMP\\OLD");
    system_.AddDirectory("C:\\Temp\\KVSETUP3.TMP", 7200);
    system_.AddFile("C:\\Temp\\KVSETUP3.TMP\\SETUP.PKG", 0x01);
    system_.AddDirectory("C:\\Temp\\KVSETUP4.TMP", 10);

    // KVSETUP0 keeps its subdirectory, so survives; 3 is reused.
    EXPECT_EQ("C:\\Temp\\KVSETUP3.TMP", Created());
    EXPECT_FALSE(system_.Has("C:\\Temp\\KVSETUP0.TMP\\SETUP.LNG"));
    EXPECT_TRUE(system_.Has("C:\\Temp\\KVSETUP0.TMP\\SUB"));
    EXPECT_TRUE(system_.Has("C:\\Temp\\KVSETUP1.TMP\\KVSETUP.EXE"));
    EXPECT_TRUE(system_.Has("C:\\Temp\\KVSETUP2.TMP\\OLD"));
    EXPECT_FALSE(system_.Has("C:\\Temp\\KVSETUP3.TMP\\SETUP.PKG"));
    EXPECT_FALSE(system_.Has("C:\\Temp\\KVSETUP4.TMP"));
}

// The sweep touches only what it can claim: a link or junction named like a
// work directory is never entered or removed, however old; a folder that a
// live run holds keeps its files; inside a stale folder only plain files go,
// links stay (and the folder with them). The same holds at a drive root.
TEST_F(WorkDirectoryTest, SweepLeavesLinksAndLiveRunsAlone) {
    for (const char* base : {"C:\\Temp", "D:\\"}) {
        SCOPED_TRACE(base);
        system_ = FakeSystem();
        SetWorkDirectoryPlatform(&kFake);
        system_.drives['D'].freeBytes = 9ull << 30;
        std::string dir = base;
        if (dir.back() != '\\') dir += "\\";
        if (dir != "D:\\") {
            system_.environment["TEMP"] = base;
            system_.AddDirectory(base, 0);
        }
        system_.AddDirectory(dir + "KVSETUP0.TMP", 7200);  // a link as the folder
        system_.nodes[dir + "KVSETUP0.TMP"].link = true;
        system_.AddFile(dir + "KVSETUP0.TMP\\TARGET.TXT");
        system_.AddDirectory(dir + "KVSETUP1.TMP", 7200);  // a live run's, two hours old
        system_.nodes[dir + "KVSETUP1.TMP"].claimed = true;
        system_.AddFile(dir + "KVSETUP1.TMP\\SETUP.LNG");
        system_.AddDirectory(dir + "KVSETUP2.TMP", 7200);  // stale, with a file link and a folder link
        system_.AddFile(dir + "KVSETUP2.TMP\\OLD.DLL");
        system_.AddFile(dir + "KVSETUP2.TMP\\FILELINK");
        system_.nodes[dir + "KVSETUP2.TMP\\FILELINK"].link = true;
        system_.AddDirectory(dir + "KVSETUP2.TMP\\DIRLINK", 7200);
        system_.nodes[dir + "KVSETUP2.TMP\\DIRLINK"].link = true;
        system_.AddFile(dir + "KVSETUP2.TMP\\DIRLINK\\KEEP.TXT");
        system_.AddDirectory(dir + "KVSETUP3.TMP", 7200);  // stale, plain
        system_.AddFile(dir + "KVSETUP3.TMP\\OLD.DLL", 0x07);

        EXPECT_EQ(dir + "KVSETUP3.TMP", Created());
        for (const char* kept : {"KVSETUP0.TMP\\TARGET.TXT", "KVSETUP1.TMP\\SETUP.LNG", "KVSETUP2.TMP\\FILELINK",
                                 "KVSETUP2.TMP\\DIRLINK\\KEEP.TXT"}) {
            EXPECT_TRUE(system_.Has(dir + kept)) << kept;
        }
        EXPECT_FALSE(system_.Has(dir + "KVSETUP2.TMP\\OLD.DLL"));
        EXPECT_EQ(7200, kNow - system_.nodes[dir + "KVSETUP0.TMP"].created);
        // The new folder is this run's own until it is removed; at a drive
        // root it is private to the user.
        EXPECT_TRUE(system_.nodes[dir + "KVSETUP3.TMP"].claimed);
        EXPECT_EQ(dir == "D:\\", system_.nodes[dir + "KVSETUP3.TMP"].privateToUser);
        RemoveWorkDirectory(bootstrapState->workDirectoryPath);
        EXPECT_FALSE(system_.Has(dir + "KVSETUP3.TMP"));
    }
}

// A folder that can be created but not claimed (another run took it in
// between) is not used.
TEST_F(WorkDirectoryTest, UnclaimableNewFolderIsNotUsed) {
    system_.environment["TEMP"] = "C:\\Temp";
    system_.AddDirectory("C:\\Temp", 0);
    WorkDirectoryPlatform refusing = kFake;
    refusing.claimDirectory = [](const char* path, int64_t* created) -> void* {
        return std::string(path).find("C:\\Temp") == 0 ? nullptr : Claim(path, created);
    };
    SetWorkDirectoryPlatform(&refusing);
    EXPECT_EQ("D:\\KVSETUP0.TMP", Created());
    EXPECT_TRUE(system_.nodes["D:\\KVSETUP0.TMP"].privateToUser);
    EXPECT_EQ(kAttributesHiddenSystem, system_.nodes["D:\\KVSETUP0.TMP"].attributes);
}

// A failed creation goes straight to the fallback, without trying n = 1.
TEST_F(WorkDirectoryTest, CreationFailureGoesStraightToTheFallback) {
    system_.environment["TEMP"] = "C:\\Locked";
    system_.refuseCreate.insert("C:\\Locked\\KVSETUP0.TMP");
    EXPECT_EQ("D:\\KVSETUP0.TMP", Created());
    EXPECT_FALSE(system_.Has("C:\\Locked\\KVSETUP1.TMP"));
}

// Nowhere to go: message B111 with the last name tried, empty path.
TEST_F(WorkDirectoryTest, ReportsB111WhenNothingCanBeCreated) {
    struct Case {
        const char* what;
        bool drives;
        const char* temp;
        const char* message;
    };
    const Case kCases[] = {
        {"no drive, no TEMP", false, nullptr, "ERROR B111: Cannot create temporary directory:\n"},
        {"no drive, TEMP refused", false, "C:\\T",
         "ERROR B111: Cannot create temporary directory:\nC:\\T\\KVSETUP0.TMP"},
        {"all refused", true, "C:\\T",
         "ERROR B111: Cannot create temporary directory:\nD:\\KVSETUP0.TMP"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        system_ = FakeSystem();
        SetWorkDirectoryPlatform(&kFake);
        if (c.drives) system_.drives['D'].freeBytes = 1;
        if (c.temp) system_.environment["TEMP"] = c.temp;
        system_.refuseCreate = {"C:\\T\\KVSETUP0.TMP", "D:\\KVSETUP0.TMP"};
        strcpy(bootstrapState->workDirectoryPath, "stale");
        EXPECT_EQ(0, CreateWorkDirectory());
        EXPECT_EQ(std::vector<std::string>{c.message}, system_.messages);
        EXPECT_STREQ("", bootstrapState->workDirectoryPath);
        EXPECT_EQ(0u, system_.errorMode);
        for (const auto& node : system_.nodes) EXPECT_EQ(std::string::npos, node.first.find("KVSETUP"));
    }
}

// A base so long that the name does not fit is a creation failure.
TEST_F(WorkDirectoryTest, NameThatDoesNotFitFallsBack) {
    std::string base = "C:\\" + std::string(250, 'd');
    system_.environment["TEMP"] = base;
    system_.AddDirectory(base, 0);
    EXPECT_EQ("D:\\KVSETUP0.TMP", Created());
}

// The removal: user interface first, the run's files and all other files,
// then the directory; a subdirectory keeps it alive; an empty path does
// nothing but release the user interface.
TEST_F(WorkDirectoryTest, RemovesTheDirectoryWithItsFiles) {
    RemoveWorkDirectory("");
    EXPECT_EQ(1, system_.releases);
    EXPECT_EQ("", system_.currentDirectory);

    strcpy(bootstrapState->languageKey, "0409");
    strcpy(bootstrapState->settingsFilePath, "C:\\W\\SETUP.PKG");
    strcpy(bootstrapState->workDirectoryPath, "C:\\W");
    system_.AddDirectory("C:\\W", 0);
    for (const char* name : {"KVSETUP.EXE", "SETUPLNG.DLL", "BOOT0409.DLL", "SETUP.PKG", "OTHER.TXT"}) {
        system_.AddFile(std::string("C:\\W\\") + name, 0x07);
    }
    system_.nodes["C:\\W"].attributes = 0x07;
    RemoveWorkDirectory(bootstrapState->workDirectoryPath);
    EXPECT_EQ(2, system_.releases);
    EXPECT_EQ("C:\\", system_.currentDirectory);
    EXPECT_TRUE(system_.nodes.empty());

    system_.AddDirectory("C:\\W", 0);
    system_.AddDirectory("C:\\W\\SUB", 0);
    system_.AddFile("C:\\W\\A");
    RemoveWorkDirectory("C:\\W");
    EXPECT_TRUE(system_.Has("C:\\W\\SUB"));
    EXPECT_FALSE(system_.Has("C:\\W\\A"));
}

// The extended query is bound when present and not "not implemented";
// otherwise the cluster query is bound for good, with 64-bit products.
TEST_F(WorkDirectoryTest, BindsTheFreeSpaceQueryOnce) {
    struct Case {
        const char* what;
        bool haveExtended;
        uint32_t error;
        int result;
        int extendedCalls, clusterCalls;  // after two queries
    };
    const Case kCases[] = {
        {"extended works", true, 0, 1, 2, 0},
        {"extended missing", false, 0, 1, 0, 2},
        {"extended not implemented", true, kErrorCallNotImplemented, 1, 1, 2},
        {"extended fails otherwise", true, 5, 0, 2, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        system_ = FakeSystem();
        SetWorkDirectoryPlatform(&kFake);
        system_.drives['C'].freeBytes = 300ull << 30;
        system_.haveExtended = c.haveExtended;
        system_.extendedError = c.error;
        uint64_t available = 0, total = 0, totalFree = 0;
        EXPECT_EQ(c.result, QueryFreeSpace("C:\\", &available, &total, &totalFree));
        EXPECT_EQ(c.result, QueryFreeSpace("C:\\", &available, &total, nullptr));
        EXPECT_EQ(c.extendedCalls, system_.extendedCalls);
        EXPECT_EQ(c.clusterCalls, system_.clusterCalls);
        if (c.result) {
            EXPECT_EQ(300ull << 30, available);
            EXPECT_EQ(300ull << 30, totalFree);
        }
    }
}

TEST(BootstrapState, StartsEmptyAndHoldsTheInstance) {
    HINSTANCE__* instance = reinterpret_cast<HINSTANCE__*>(0x400000);
    ASSERT_NE(nullptr, CreateBootstrapState(instance));
    EXPECT_EQ(instance, bootstrapState->instance);
    EXPECT_STREQ("", bootstrapState->workDirectoryPath);
    EXPECT_STREQ("", bootstrapState->languageKey);
    EXPECT_EQ(nullptr, bootstrapState->progressWindow);
    EXPECT_EQ(0u, bootstrapState->filesDone);
    ReleaseBootstrapState();
    EXPECT_EQ(nullptr, bootstrapState);
}

}  // namespace
