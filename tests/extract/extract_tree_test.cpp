// The engine's tree walk on its own (extract::ExtractTree), under both
// policies its front ends use: stop at the first fault and remove what the
// call made (the C interface), or report each fault and go on (qstpack
// extract); and the one answer to which entries share data or a block.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive_fixture.h"
#include "extract/extract.h"

namespace {

using extract::TreeFault;

extract::NativePath Native(const std::string& path) { return extract::NativePath(path.begin(), path.end()); }

std::string Relative(const std::string& stored) {
    std::string relative = stored.substr(strlen("C:\\APP\\"));
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return relative;
}

TestEntry Entry(const std::string& relative, const Bytes& content, uint16_t method = METHOD_ZLIB) {
    TestEntry entry;
    entry.shortName = "C:\\APP\\" + relative;
    entry.content = content;
    entry.method = method;
    return entry;
}

// The packages of the table, each with the entries written into it.
struct Fixture {
    std::string path;
    std::vector<TestEntry> entries;
};

// How a walk is run: the C interface's policy (stop, roll back) or the
// tool's (go on past each fault), on some threads, cancelled after some
// entries are complete.
struct Policy {
    bool goOn = false;
    unsigned threads = 1;
    size_t cancelAfter = SIZE_MAX;
    unsigned codePage = 1252;
    bool keep = false;  // a taken name is kept (else replaced)
};

struct Walked {
    int result = -1;
    extract::TreeOutcome outcome;
    std::vector<TreeFault> faults;
    std::vector<extract::TreeProgress> reports;
    Policy policy;
};

int Progress(void* context, const extract::TreeProgress& progress) {
    Walked* walked = static_cast<Walked*>(context);
    walked->reports.push_back(progress);
    return !progress.removing && progress.entriesDone >= walked->policy.cancelAfter ? 1 : 0;
}

bool Fault(void* context, const TreeFault& fault) {
    Walked* walked = static_cast<Walked*>(context);
    walked->faults.push_back(fault);
    return walked->policy.goOn;
}

Walked WalkTree(const std::string& package, const std::string& folder, const Policy& policy) {
    Walked walked;
    walked.policy = policy;
    PackageArchive* archive = OpenArchive(package.c_str(), OPEN_NEVER_CREATE | OPEN_READ_ONLY, nullptr);
    EXPECT_NE(archive, nullptr);
    if (archive == nullptr) return walked;
    std::vector<extract::TreeEntry> entries;
    size_t index = 0;
    for (ArchiveEntry* node = FirstEntry(archive); node != nullptr; node = NextEntry(node)) {
        entries.push_back(extract::EntryOfRecord(node, 1, index++));
    }
    extract::TreeRequest request;
    request.firstVolume = package;
    request.entries = &entries;
    request.root = "C:\\APP";
    request.folder = Native(folder);
    request.codePage = policy.codePage;
    request.threads = policy.threads;
    request.rollBack = !policy.goOn;
    request.taken = policy.keep ? extract::Target::Taken::KEEP : extract::Target::Taken::REPLACE_FILE;
    request.reportRemoval = true;
    extract::TreeCallbacks callbacks;
    callbacks.progress = Progress;
    // A fault function puts the walk on one thread: the C interface's
    // policy on threads runs without one.
    callbacks.fault = policy.goOn || policy.threads == 1 ? Fault : nullptr;
    callbacks.context = &walked;
    walked.result = extract::ExtractTree(&archive, request, callbacks, &walked.outcome);
    EXPECT_NE(archive, nullptr) << "the caller's archive object is lost";
    if (archive != nullptr) CloseArchive(archive);
    return walked;
}

class ExtractTree : public ArchiveTest {
protected:
    void SetUp() override {
        ArchiveTest::SetUp();
        const Bytes text = MakeContent(70000, true, 3);
        plain_ = {Entry("a.txt", text), Entry("bin/b.dll", MakeContent(5000, false, 4), METHOD_STORED),
                  Entry("bin/deep/c.dat", MakeContent(90000, true, 5)), Entry("empty.txt", Bytes())};
        for (TestEntry& entry : plain_) std::replace(entry.shortName.begin(), entry.shortName.end(), '/', '\\');
        fixtures_["plain"] = {Path("plain.pkg"), plain_};
        WritePackage(Path("plain.pkg"), plain_, true);

        // The second entry's CRC is wrong: its content does not match it.
        std::vector<TestEntry> damaged = plain_;
        damaged[1].dataCrcOverride = 0x12345678;
        fixtures_["damaged"] = {Path("damaged.pkg"), damaged};
        WritePackage(Path("damaged.pkg"), damaged, true);

        // Four records over one stored data, and an entry of its own.
        fixtures_["shared"] = {Path("shared.pkg"), SharedEntries(0)};
        WriteShared(Path("shared.pkg"), fixtures_["shared"].entries);
        // The same, all four claiming a CRC that the data does not have.
        fixtures_["shared-damaged"] = {Path("shared-damaged.pkg"), SharedEntries(0x0BADC0DE)};
        WriteShared(Path("shared-damaged.pkg"), fixtures_["shared-damaged"].entries);

        // Solid blocks of 40 KB: several blocks, an equal content stored once.
        std::vector<TestEntry> solid;
        for (int i = 0; i < 12; i++) {
            solid.push_back(Entry((i % 2 ? "bin\\" : "") + std::string("s") + std::to_string(i) + ".dat",
                                  MakeContent(9000 + 1000 * i, true, 20 + i)));
        }
        solid.push_back(Entry("copy-of-s3.dat", solid[3].content));
        fixtures_["solid"] = {Path("solid.pkg"), solid};
        WriteSolidPackage(Path("solid.pkg"), solid, 40000);

        // Names that differ in case only, then a file where a folder is needed.
        std::vector<TestEntry> clash = {Entry("Read Me.txt", text), Entry("bin\\x", text), Entry("READ ME.TXT", text),
                                        Entry("bin\\x\\y", text), Entry("z.txt", text)};
        fixtures_["clash"] = {Path("clash.pkg"), clash};
        WritePackage(Path("clash.pkg"), clash, true);

        std::vector<TestEntry> unsafe = {Entry("a.txt", text), Entry("..\\evil.txt", text), Entry("b.txt", text)};
        fixtures_["unsafe"] = {Path("unsafe.pkg"), unsafe};
        WritePackage(Path("unsafe.pkg"), unsafe, true);
    }

    static std::vector<TestEntry> SharedEntries(uint32_t crc) {
        const Bytes shared = MakeContent(200000, true, 9);
        std::vector<TestEntry> entries;
        for (int i = 0; i < 4; i++) {
            entries.push_back(Entry((i % 2 ? "bin\\" : "") + std::string("shared") + std::to_string(i) + ".bin", shared));
            entries.back().dataCrcOverride = crc;
        }
        entries.push_back(Entry("own.txt", MakeContent(3000, true, 10)));
        return entries;
    }

    static void WriteShared(const std::string& path, const std::vector<TestEntry>& entries) {
        std::vector<Piece> pieces;
        for (size_t i = 0; i < entries.size(); i++) {
            pieces.push_back({&entries[i], entries[i].Stored(), false, i > 0 && i < 4});
        }
        WriteVolume(path, pieces, true);
    }

    std::map<std::string, Fixture> fixtures_;
    std::vector<TestEntry> plain_;
};

// One walk per case, and what it leaves: the result, the files below the
// target (which held keep.txt before), each with its entry's content, and
// the faults told, by entry name and stage.
struct Case {
    const char* what;
    const char* package;
    Policy policy;
    int result;
    std::vector<std::string> written;  // relative names; the rest of the package is not there
    std::vector<std::pair<std::string, TreeFault::Stage>> faults;
    std::vector<std::string> folders = {};  // left without files: going on removes nothing
    std::vector<std::string> existing = {};  // there before the call, with other content
};

const std::vector<std::string> kPlain = {"a.txt", "bin/b.dll", "bin/deep/c.dat", "empty.txt"};
const std::vector<std::string> kShared = {"shared0.bin", "bin/shared1.bin", "shared2.bin", "bin/shared3.bin",
                                          "own.txt"};

std::vector<std::string> Without(std::vector<std::string> names, const std::string& name) {
    names.erase(std::find(names.begin(), names.end(), name));
    return names;
}

std::vector<std::string> SolidNames() {
    std::vector<std::string> names;
    for (int i = 0; i < 12; i++) names.push_back((i % 2 ? "bin/" : "") + std::string("s") + std::to_string(i) + ".dat");
    names.push_back("copy-of-s3.dat");
    return names;
}

// The walk under both policies: every file where it belongs with its
// content, or, after a fault or a cancel, exactly what the policy leaves.
TEST_F(ExtractTree, WalksUnderBothPolicies) {
    Policy stop, goOn, threads, cancel, cancelThreads, noTable, keep;
    goOn.goOn = true;
    keep.goOn = true;
    keep.keep = true;
    threads.threads = 4;
    cancel.cancelAfter = 1;
    cancelThreads.cancelAfter = 2;
    cancelThreads.threads = 3;
    noTable.codePage = 54321;  // no code page at all (1 is the OEM code page on Windows)
    const Case cases[] = {
        {"plain", "plain", stop, extract::OK, kPlain, {}},
        {"plain on threads", "plain", threads, extract::OK, kPlain, {}},
        {"shared data", "shared", stop, extract::OK, kShared, {}},
        {"shared data on threads", "shared", threads, extract::OK, kShared, {}},
        {"solid blocks", "solid", stop, extract::OK, SolidNames(), {}},
        {"solid blocks on threads", "solid", threads, extract::OK, SolidNames(), {}},
        {"solid blocks, going on", "solid", goOn, extract::OK, SolidNames(), {}},
        {"damaged entry: rolled back", "damaged", stop, extract::CONTENT_CRC, {}, {{"bin/b.dll", TreeFault::DATA}}},
        {"damaged entry on threads: rolled back", "damaged", threads, extract::CONTENT_CRC, {}, {}},
        {"damaged entry: the others written",
         "damaged",
         goOn,
         extract::CONTENT_CRC,
         {"a.txt", "bin/deep/c.dat", "empty.txt"},
         {{"bin/b.dll", TreeFault::DATA}}},
        {"damaged shared data: every record told",
         "shared-damaged",
         goOn,
         extract::CONTENT_CRC,
         {"own.txt"},
         {{"shared0.bin", TreeFault::DATA},
          {"bin/shared1.bin", TreeFault::DATA},
          {"shared2.bin", TreeFault::DATA},
          {"bin/shared3.bin", TreeFault::DATA}},
         {"bin"}},
        {"damaged shared data: rolled back", "shared-damaged", stop, extract::CONTENT_CRC, {}, {}},
        {"clash: nothing written", "clash", stop, extract::NAME_CLASH, {}, {{"READ ME.TXT", TreeFault::CLASH}}},
        {"clash: the others written",
         "clash",
         goOn,
         extract::NAME_CLASH,
         {"Read Me.txt", "bin/x", "z.txt"},
         {{"READ ME.TXT", TreeFault::CLASH}, {"bin/x/y", TreeFault::CLASH}}},
        {"unsafe name: nothing written", "unsafe", stop, extract::UNSAFE_NAME, {}, {{"../evil.txt", TreeFault::NAME}}},
        {"unsafe name: the others written",
         "unsafe",
         goOn,
         extract::UNSAFE_NAME,
         {"a.txt", "b.txt"},
         {{"../evil.txt", TreeFault::NAME}}},
        {"cancelled after the first entry", "plain", cancel, extract::CANCELLED, {}, {}},
        {"cancelled on threads", "solid", cancelThreads, extract::CANCELLED, {}, {}},
        {"kept name in shared data: its copies written",
         "shared",
         keep,
         extract::NAME_TAKEN,
         {"bin/shared1.bin", "shared2.bin", "bin/shared3.bin", "own.txt"},
         {{"shared0.bin", TreeFault::CREATE}},
         {"bin"},
         {"shared0.bin"}},
        {"kept name in a block: its copy written",
         "solid",
         keep,
         extract::NAME_TAKEN,
         Without(SolidNames(), "bin/s3.dat"),
         {{"bin/s3.dat", TreeFault::CREATE}},
         {"bin"},
         {"bin/s3.dat"}},
        {"no case table: refused before anything", "plain", noTable, extract::BAD_PATH, {}, {{"", TreeFault::PLAN}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Fixture& fixture = fixtures_.at(c.package);
        std::string folder = Path("out" + std::to_string(n++));
        std::filesystem::create_directories(folder);
        WriteWholeFile(folder + "/keep.txt", "not the call's");
        for (const std::string& name : c.existing) {
            std::filesystem::create_directories(std::filesystem::path(folder + "/" + name).parent_path());
            WriteWholeFile(folder + "/" + name, "there before");
        }
        Walked walked = WalkTree(fixture.path, folder, c.policy);
        EXPECT_EQ(walked.result, c.result);

        std::vector<std::string> expected = c.folders;
        expected.push_back("keep.txt");
        for (const std::string& name : c.existing) {
            expected.push_back(name);
            EXPECT_EQ(ReadWholeFile(folder + "/" + name), "there before");
        }
        for (const std::string& name : c.written) {
            expected.push_back(name);
            for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
                expected.push_back(name.substr(0, slash));
            }
        }
        std::sort(expected.begin(), expected.end());
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        EXPECT_EQ(Listing(folder), expected);
        EXPECT_EQ(ReadWholeFile(folder + "/keep.txt"), "not the call's");
        for (const TestEntry& entry : fixture.entries) {
            std::string name = Relative(entry.shortName);
            if (std::find(c.written.begin(), c.written.end(), name) == c.written.end()) continue;
            EXPECT_EQ(ReadWholeFile(folder + "/" + name), entry.content) << name;
        }
        EXPECT_EQ(walked.outcome.written, c.written.size());

        // Each file left in place was completed once, with the hash of its
        // content as written (copies and solid blocks alike); no other
        // report carries one.
        std::multiset<std::string> completed;
        for (const extract::TreeProgress& report : walked.reports) {
            if (!report.finished) {
                EXPECT_EQ(report.contentHash, 0u);
                continue;
            }
            const TestEntry& entry = fixture.entries.at(report.entry);
            completed.insert(Relative(entry.shortName));
            EXPECT_EQ(report.contentHash,
                      extract::AddContentHash(extract::kContentHashStart, entry.content.data(), entry.content.size()))
                << Relative(entry.shortName);
        }
        if (c.result == extract::OK) {
            EXPECT_EQ(completed, std::multiset<std::string>(c.written.begin(), c.written.end()));
        }

        // With several workers only the first fault in order is told; the
        // cases that list none do not check them.
        if (!c.faults.empty()) {
            ASSERT_EQ(walked.faults.size(), c.faults.size());
            for (size_t i = 0; i < c.faults.size(); i++) {
                const TreeFault& fault = walked.faults[i];
                std::string name = fault.entry == extract::kNoEntry
                                       ? ""
                                       : Relative(fixture.entries[fault.entry].shortName);
                EXPECT_EQ(name, c.faults[i].first);
                EXPECT_EQ(fault.stage, c.faults[i].second) << name;
            }
        }

        // Progress only grows while writing; a removal runs back to 0.
        uint64_t done = 0;
        bool removing = false;
        for (const extract::TreeProgress& report : walked.reports) {
            if (report.removing) {
                removing = true;
                continue;
            }
            EXPECT_FALSE(removing) << "a write reported after the removal began";
            EXPECT_GE(report.done, done);
            EXPECT_LE(report.done, report.total);
            done = report.done;
        }
        bool rolledBack = c.result != extract::OK && !c.policy.goOn;
        if (rolledBack && !walked.reports.empty()) {
            ASSERT_TRUE(removing) << "nothing reported while removing";
            EXPECT_EQ(walked.reports.back().done, 0u);
            EXPECT_EQ(walked.reports.back().entriesDone, 0u);
        }
        if (c.result == extract::OK) {
            ASSERT_FALSE(walked.reports.empty());
            EXPECT_EQ(walked.reports.back().entriesDone, walked.reports.back().entriesTotal);
            EXPECT_EQ(walked.reports.back().done, walked.reports.back().total);
        }
    }
}

// A target folder the call made is removed with what it holds; one that
// was there stays (above: keep.txt).
TEST_F(ExtractTree, RollBackRemovesTheFolderItMade) {
    std::string folder = Path("made/below");
    Walked walked = WalkTree(fixtures_.at("damaged").path, folder, Policy());
    EXPECT_EQ(walked.result, extract::CONTENT_CRC);
    EXPECT_FALSE(FileExists(folder));
    EXPECT_FALSE(FileExists(Path("made")));
}

// Which entries share data or a block: one volume, the same place, stored
// size and claims; an entry going on into another volume or without stored
// bytes shares nothing.
TEST(PlanSharing, AnswersFromTheRecords) {
    auto entry = [](unsigned volume, uint32_t position, uint64_t stored, uint16_t method, uint32_t crc,
                    uint32_t extraWord = 0, bool continues = false) {
        extract::TreeEntry e;
        e.volume = volume;
        e.dataPosition = position;
        e.storedSize = stored;
        e.method = method;
        e.size = 100;
        e.crc = crc;
        e.extraWord = extraWord;
        e.continues = continues;
        return e;
    };
    constexpr size_t no = extract::kNoEntry;
    const std::vector<extract::TreeEntry> entries = {
        entry(1, 100, 50, METHOD_ZLIB, 7),                  // 0
        entry(1, 100, 50, METHOD_ZLIB, 7),                  // 1: 0's data
        entry(1, 100, 50, METHOD_ZLIB, 8),                  // 2: another CRC claimed
        entry(2, 100, 50, METHOD_ZLIB, 7),                  // 3: another volume
        entry(1, 100, 50, METHOD_ZLIB, 7, 0, true),         // 4: goes on into a further volume
        entry(1, 300, 0, METHOD_STORED, 0),                 // 5: nothing stored
        entry(1, 300, 0, METHOD_STORED, 0),                 // 6: nothing stored
        entry(1, 500, 80, METHOD_LZMA_BLOCK, 1, 0),         // 7: a block
        entry(1, 500, 80, METHOD_LZMA_BLOCK, 2, 100),       // 8: the same block
        entry(1, 500, 80, METHOD_LZMA_BLOCK, 1, 0),         // 9: the same block, 7's content
        entry(1, 500, 90, METHOD_LZMA_BLOCK, 1, 0),         // 10: another block
        entry(1, 100, 50, METHOD_STORED, 7),                // 11: another method
    };
    std::vector<const extract::TreeEntry*> pointers;
    for (const extract::TreeEntry& e : entries) pointers.push_back(&e);
    extract::SharingPlan plan = extract::PlanSharing(pointers);
    EXPECT_EQ(plan.dataOf, (std::vector<size_t>{0, 0, 2, 3, 4, 5, 6, 7, 8, 7, 10, 11}));
    EXPECT_EQ(plan.blockOf, (std::vector<size_t>{no, no, no, no, no, no, no, 7, 7, 7, 10, no}));
}

}  // namespace
