// Packages written by the tool and read back through the package library:
// both layouts and methods, volumes, reproducibility, the reading commands'
// faults, extraction safety and installers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>

#include "archive/archive.h"
#include "archive_fixture.h"
#include "code_page.h"
#include "exit_codes.h"
#include "installer.h"
#include "package_reader.h"
#include "product_installer.h"
#include "test_pe.h"
#include "tool_test_support.h"

namespace fs = std::filesystem;

namespace {

std::vector<SampleFile> MixedFiles() {
    return {
        {"SETUP.LNG", SampleContent(300, 2), 1700000000, 0x20},
        {"EMPTY.TXT", {}, 1700000001, 0x20},
        {"SETUP0409.DLL", SampleContent(5000, 3), 1700000002, 0x21},
        {"C:\\Program Files\\Example\\data.bin", SampleContent(40000, 4), 1700000003, 0x20},
        {"C:\\Program Files\\Example\\noise.bin", SampleContent(9000, 5), 1700000004, 0x20},
    };
}

struct VolumeFacts {
    uint16_t number = 0;
    std::vector<uint16_t> flags;
};

VolumeFacts ReadVolume(const std::string& path) {
    VolumeFacts facts;
    PackageArchive* archive = OpenArchive(path.c_str(), OPEN_NEVER_CREATE | OPEN_READ_ONLY, nullptr);
    if (archive == nullptr) return facts;
    facts.number = archive->header.volumeNumber;
    for (ArchiveEntry* node = FirstEntry(archive); node != nullptr; node = NextEntry(node)) {
        facts.flags.push_back(node->flags);
    }
    CloseArchive(archive);
    return facts;
}

uint32_t ReadU32At(const std::vector<uint8_t>& bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

FILE* Quiet() {
    static FILE* sink = tmpfile();
    return sink;
}

}  // namespace

// Every combination of method, layout and volume size reads back intact:
// same content, times, attributes, every volume a complete archive, pieces
// flagged continued except the last.
TEST(ToolPackage, RoundTripsEveryLayoutMethodAndVolumeSize) {
    struct Case {
        uint16_t method;
        bool sequential;
        uint64_t volumeSize;
        size_t minVolumes;
    };
    const Case kCases[] = {
        {METHOD_ZLIB, false, 0, 1},    {METHOD_STORED, false, 0, 1},    {METHOD_ZLIB, true, 0, 1},
        {METHOD_STORED, true, 0, 1},   {METHOD_STORED, false, 4096, 10}, {METHOD_STORED, true, 4096, 10},
        {METHOD_ZLIB, false, 2000, 3}, {METHOD_ZLIB, true, 2000, 3},    {METHOD_STORED, false, 400, 100},
        {METHOD_LZMA_BLOCK, false, 0, 1}, {METHOD_LZMA_BLOCK, false, 2000, 3},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "method " << c.method << " sequential " << c.sequential << " volume "
                                        << c.volumeSize);
        ScratchFolder scratch;
        WriteOptions options;
        options.method = c.method;
        options.sequential = c.sequential;
        options.volumeSize = c.volumeSize;
        options.now = 1710000000;
        std::vector<std::string> volumes;
        std::vector<SampleFile> files = MixedFiles();
        ASSERT_EQ(PackSamples(scratch.Path("src"), files, scratch.Path("out/pkg.bin"), options, &volumes), EXIT_OK);
        ASSERT_GE(volumes.size(), c.minVolumes);

        size_t continued = 0;
        for (size_t v = 0; v < volumes.size(); v++) {
            if (c.volumeSize != 0) {
                EXPECT_LE(fs::file_size(volumes[v]), c.volumeSize) << volumes[v];
            }
            VolumeFacts facts = ReadVolume(volumes[v]);
            EXPECT_EQ(facts.number, v + 1);
            for (size_t i = 0; i < facts.flags.size(); i++) {
                bool last = i + 1 == facts.flags.size();
                if (facts.flags[i] & ENTRY_CONTINUED) {
                    continued++;
                    EXPECT_TRUE(last) << "only a volume's last piece goes on";
                }
            }
        }
        if (volumes.size() > 1) {
            EXPECT_GT(continued, 0u);
        }
        EXPECT_EQ(TestPackage(scratch.Path("out/pkg.bin"), Reading(), nullptr, Quiet()), EXIT_OK);

        ASSERT_EQ(ExtractPackage(scratch.Path("out/pkg.bin"), scratch.Path("x"), Reading(), Existing::REFUSE, nullptr,
                                 Quiet()),
                  EXIT_OK);
        const char* kOutputs[] = {"SETUP.LNG", "EMPTY.TXT", "SETUP0409.DLL", "Program Files/Example/data.bin",
                                  "Program Files/Example/noise.bin"};
        for (size_t i = 0; i < files.size(); i++) {
            std::string output = scratch.Path(std::string("x/") + kOutputs[i]);
            EXPECT_EQ(ReadBytes(output), files[i].content) << output;
            struct stat info;
            ASSERT_EQ(stat(output.c_str(), &info), 0);
#ifndef _WIN32
            // (On Windows the library applies the instant moved by the local offset.)
            EXPECT_EQ(static_cast<uint32_t>(info.st_mtime), files[i].modifiedTime) << output;
#endif
            EXPECT_EQ((info.st_mode & S_IWUSR) == 0, (files[i].attributes & 1) != 0) << output;
        }
    }
}

// The directory layout as the tool writes it: data right after the header, a
// best-level zlib stream, header times from the given time.
TEST(ToolPackage, DirectoryLayoutPlacesDataAfterTheHeader) {
    ScratchFolder scratch;
    WriteOptions options;
    options.now = 1234567890;
    std::vector<std::string> volumes;
    ASSERT_EQ(PackSamples(scratch.Path("src"), {{"A.TXT", SampleContent(1000, 2)}},
                          scratch.Path("abcdefghijklmnopqr.pkg"), options, &volumes),
              EXIT_OK);
    PackageArchive* archive = OpenArchive(volumes[0].c_str(), OPEN_NEVER_CREATE | OPEN_READ_ONLY, nullptr);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(archive->header.flags, HEADER_DIRECTORY_LAYOUT);
    EXPECT_EQ(archive->header.createdTime, 1234567890u);
    EXPECT_EQ(archive->header.modifiedTime, 1234567890u);
    EXPECT_STREQ(archive->header.name, "abcdefghijklmnopqr.pkg");
    EXPECT_EQ(FirstEntry(archive)->dataPosition, 58u);  // a 22-character name
    EXPECT_EQ(archive->header.directoryOffset, 58u + FirstEntry(archive)->storedSize);
    CloseArchive(archive);
    std::vector<uint8_t> bytes = ReadBytes(volumes[0]);
    EXPECT_EQ(bytes[58], 0x78);
    EXPECT_EQ(bytes[59], 0xDA);
}

// Same inputs and time: byte-identical packages, also when cut into volumes.
TEST(ToolPackage, SameInputsGiveSameBytes) {
    for (uint64_t volumeSize : {uint64_t{0}, uint64_t{3000}}) {
        ScratchFolder scratch;
        WriteOptions options;
        options.now = 1700000000;
        options.volumeSize = volumeSize;
        std::vector<std::string> first;
        std::vector<std::string> second;
        ASSERT_EQ(PackSamples(scratch.Path("a"), MixedFiles(), scratch.Path("one/p.pkg"), options, &first), EXIT_OK);
        ASSERT_EQ(PackSamples(scratch.Path("b"), MixedFiles(), scratch.Path("two/p.pkg"), options, &second), EXIT_OK);
        ASSERT_EQ(first.size(), second.size());
        for (size_t i = 0; i < first.size(); i++) EXPECT_EQ(ReadBytes(first[i]), ReadBytes(second[i])) << first[i];
    }
}

// A longer earlier package's last volume must not be followed as part of a shorter new one.
TEST(ToolPackage, RewritingRemovesStaleVolumes) {
    ScratchFolder scratch;
    WriteOptions options;
    options.volumeSize = 2000;
    options.method = METHOD_STORED;
    std::vector<std::string> volumes;
    ASSERT_EQ(PackSamples(scratch.Path("a"), MixedFiles(), scratch.Path("p.pkg"), options, &volumes), EXIT_OK);
    ASSERT_GT(volumes.size(), 3u);
    ASSERT_EQ(PackSamples(scratch.Path("b"), {{"ONE.TXT", SampleContent(10, 2)}}, scratch.Path("p.pkg"), options,
                          &volumes),
              EXIT_OK);
    EXPECT_EQ(volumes.size(), 1u);
    EXPECT_FALSE(Exists(scratch.Path("p_2.DUV")));
    EXPECT_EQ(TestPackage(scratch.Path("p.pkg"), Reading(), nullptr, Quiet()), EXIT_OK);
}

TEST(ToolPackage, VolumeTooSmallForAnEntryIsAUsageError) {
    ScratchFolder scratch;
    WriteOptions options;
    options.volumeSize = 80;
    std::vector<std::string> volumes;
    EXPECT_EQ(PackSamples(scratch.Path("a"), {{"C:\\A\\LONG NAME.TXT", SampleContent(10, 2)}}, scratch.Path("p.pkg"),
                          options, &volumes),
              EXIT_USAGE);
    EXPECT_FALSE(Exists(scratch.Path("p.pkg")));
}

// Damage found by test and extract: a flipped data byte, a cut package, a
// missing volume (which must not be created by following it).
TEST(ToolPackage, FaultsGiveTheirExitCodes) {
    struct Case {
        const char* what;
        uint64_t volumeSize;
        void (*damage)(const ScratchFolder&);
        int code;
        int listCode;  // list reads records only, never content
    };
    const Case kCases[] = {
        {"flipped content byte", 0,
         [](const ScratchFolder& s) {
             std::vector<uint8_t> bytes = ReadBytes(s.Path("p.pkg"));
             bytes[200] ^= 0x55;
             WriteBytes(s.Path("p.pkg"), bytes);
         },
         EXIT_DAMAGED, EXIT_OK},
        {"damaged directory record", 0,
         [](const ScratchFolder& s) {
             std::vector<uint8_t> bytes = ReadBytes(s.Path("p.pkg"));
             bytes[bytes.size() - 30] ^= 0x55;
             WriteBytes(s.Path("p.pkg"), bytes);
         },
         EXIT_DAMAGED, EXIT_DAMAGED},
        {"missing volume", 3000, [](const ScratchFolder& s) { fs::remove(s.Path("p_2.DUV")); }, EXIT_DAMAGED,
         EXIT_DAMAGED},
        {"not a package", 0, [](const ScratchFolder& s) { WriteBytes(s.Path("p.pkg"), SampleContent(100, 2)); },
         EXIT_INPUT, EXIT_INPUT},
        {"no such file", 0, [](const ScratchFolder& s) { fs::remove(s.Path("p.pkg")); }, EXIT_INPUT, EXIT_INPUT},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        ScratchFolder scratch;
        WriteOptions options;
        options.method = METHOD_STORED;
        options.volumeSize = c.volumeSize;
        std::vector<std::string> volumes;
        ASSERT_EQ(PackSamples(scratch.Path("src"), MixedFiles(), scratch.Path("p.pkg"), options, &volumes), EXIT_OK);
        c.damage(scratch);
        EXPECT_EQ(TestPackage(scratch.Path("p.pkg"), Reading(), nullptr, Quiet()), c.code);
        EXPECT_EQ(
            ExtractPackage(scratch.Path("p.pkg"), scratch.Path("x"), Reading(), Existing::REFUSE, nullptr, Quiet()),
            c.code);
        EXPECT_EQ(ListPackage(scratch.Path("p.pkg"), Reading(), Quiet(), Quiet()), c.listCode);
        if (std::string(c.what) == "missing volume") {
            EXPECT_FALSE(Exists(scratch.Path("p_2.DUV")));
        }
    }
}

// Packages made to mislead a reader: test and extract each give the code of
// its fault, create nothing beside the package and end quickly.
TEST(ToolPackage, CraftedPackagesGiveTheirCodes) {
    ScratchFolder scratch;
    for (const CraftedPackage& c : WriteCraftedPackages(scratch.Path("packages"))) {
        SCOPED_TRACE(c.what);
        const std::string beside = fs::path(c.path).parent_path().string();
        const std::vector<std::string> before = FilesBelow(beside);
        const int code = c.error == ARCHIVE_OK ? EXIT_OK : EXIT_DAMAGED;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(TestPackage(c.path, Reading(), nullptr, Quiet()), code);
        EXPECT_EQ(ExtractPackage(c.path, scratch.Path("out"), Reading(), Existing::REFUSE, nullptr, Quiet()), code);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(FilesBelow(beside), before);
        // A damaged entry is never put in place; the intact ones are.
        EXPECT_EQ(FilesBelow(scratch.Path("out")).size(), c.intact);
        fs::remove_all(scratch.Path("out"));
    }
}

// Whatever names a package holds, extraction writes only below its folder;
// unsafe names are refused and reported, the safe ones still extracted.
TEST(ToolPackage, ExtractionNeverLeavesTheFolder) {
    ScratchFolder scratch;
    std::vector<SampleFile> files = {
        {"..\\..\\escape1.txt", SampleContent(5, 2)},   {"C:\\..\\escape2.txt", SampleContent(5, 2)},
        {"a/../../escape3.txt", SampleContent(5, 2)},   {"..", SampleContent(5, 2)},
        {"D:\\ok\\inside.txt", SampleContent(7, 2)},    {"/abs/inside2.txt", SampleContent(8, 2)},
        {"\\\\srv\\share\\inside3.txt", SampleContent(9, 2)},
        {"E:\\OK\\INSIDE.TXT", SampleContent(3, 2)},  // same path as D:\ok\inside.txt: not overwritten
    };
    WriteOptions options;
    std::vector<std::string> volumes;
    ASSERT_EQ(PackSamples(scratch.Path("src"), files, scratch.Path("evil.pkg"), options, &volumes), EXIT_OK);
    EXPECT_EQ(ExtractPackage(scratch.Path("evil.pkg"), scratch.Path("deep/target"), Reading(), Existing::REFUSE,
                             nullptr, Quiet()),
              EXIT_DAMAGED);
    for (const char* escaped : {"escape1.txt", "escape2.txt", "escape3.txt", "deep/escape1.txt", "deep/escape3.txt"}) {
        EXPECT_FALSE(Exists(scratch.Path(escaped))) << escaped;
    }
    EXPECT_EQ(ReadBytes(scratch.Path("deep/target/ok/inside.txt")), files[4].content);
#ifndef _WIN32
    EXPECT_FALSE(Exists(scratch.Path("deep/target/OK/INSIDE.TXT")));
#endif
    EXPECT_EQ(ReadBytes(scratch.Path("deep/target/abs/inside2.txt")), files[5].content);
    EXPECT_EQ(ReadBytes(scratch.Path("deep/target/srv/share/inside3.txt")), files[6].content);
}

// Patterns follow the library's rules: a bare pattern matches by file name.
TEST(ToolPackage, ExtractSelectsByPattern) {
    ScratchFolder scratch;
    WriteOptions options;
    std::vector<std::string> volumes;
    ASSERT_EQ(PackSamples(scratch.Path("src"), MixedFiles(), scratch.Path("p.pkg"), options, &volumes), EXIT_OK);
    ASSERT_EQ(ExtractPackage(scratch.Path("p.pkg"), scratch.Path("x"), Reading({"*.BIN", "setup.lng"}),
                             Existing::REFUSE, nullptr, Quiet()),
              EXIT_OK);
    EXPECT_TRUE(Exists(scratch.Path("x/SETUP.LNG")));
    EXPECT_TRUE(Exists(scratch.Path("x/Program Files/Example/data.bin")));
    EXPECT_TRUE(Exists(scratch.Path("x/Program Files/Example/noise.bin")));
    EXPECT_FALSE(Exists(scratch.Path("x/SETUP0409.DLL")));
    EXPECT_FALSE(Exists(scratch.Path("x/EMPTY.TXT")));
}

// An installer is the image (settings replaced) followed by the package, which
// the library finds behind the image.
TEST(ToolPackage, InstallerCarriesThePackageBehindTheImage) {
    ScratchFolder scratch;
    WriteOptions options;
    std::vector<std::string> volumes;
    ASSERT_EQ(PackSamples(scratch.Path("src"), MixedFiles(), scratch.Path("p.pkg"), options, &volumes), EXIT_OK);
    std::vector<uint8_t> image = MakeTestPe(true, MakeSettingsBlock('0'));
    WriteBytes(scratch.Path("boot.exe"), image);
    WriteBytes(scratch.Path("settings.bin"), MakeSettingsBlock('s'));
    std::string reason;
    ASSERT_EQ(MakeInstaller(scratch.Path("boot.exe"), scratch.Path("p.pkg"), scratch.Path("settings.bin"),
                            scratch.Path("setup.exe"), &reason),
              EXIT_OK)
        << reason;
    std::vector<uint8_t> installer = ReadBytes(scratch.Path("setup.exe"));
    std::vector<uint8_t> package = ReadBytes(scratch.Path("p.pkg"));
    ASSERT_EQ(installer.size(), image.size() + package.size());
    EXPECT_TRUE(std::equal(package.begin(), package.end(), installer.begin() + image.size()));
    EXPECT_EQ(installer[0x300 + 1023], 's');  // the settings block's last byte

    PackageArchive* archive = OpenArchive(scratch.Path("setup.exe").c_str(), OPEN_NEVER_CREATE | OPEN_READ_ONLY, nullptr);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(archive->baseOffset, image.size());
    CloseArchive(archive);
    EXPECT_EQ(TestPackage(scratch.Path("setup.exe"), Reading(), nullptr, Quiet()), EXIT_OK);
    ASSERT_EQ(ExtractPackage(scratch.Path("setup.exe"), scratch.Path("x"), Reading({"SETUP.LNG"}), Existing::REFUSE,
                             nullptr, Quiet()), EXIT_OK);
    EXPECT_EQ(ReadBytes(scratch.Path("x/SETUP.LNG")), MixedFiles()[0].content);
}

// SETUP.LNG names each language in its own words where the file's code
// page holds them, else in English, never in bytes of another code page; a
// language the tool does not know goes by the name its setup library gives
// it where the code page holds that, else under its key.
TEST(ToolPackage, LanguageNamesFollowTheFilesCodePage) {
    struct Case {
        unsigned codePage;
        const char* key;
        std::string line;
    } cases[] = {
        {1252, "040C", "040C=Fran\xE7" "ais"},
        {1252, "041F", "041F=T\xFCrk\xE7" "e"},
        {1252, "0419", "0419=Russian"},
        {1252, "0405", "0405=Czech"},
        {1252, "0804", "0804=Chinese (Simplified)"},
        {1251, "0419", "0419=\xD0\xF3\xF1\xF1\xEA\xE8\xE9"},
        {1251, "040C", "040C=French"},
        {1250, "0405", "0405=\xC8" "e\x9Atina"},
        {1250, "0415", "0415=Polski"},
        // A publisher's language, by the name its setup library gives it.
        {1253, "0408", "0408=\xC5\xEB\xEB\xE7\xED\xE9\xEA\xDC"},
        {1252, "0436", "0436=Afrikaans"},
        {1252, "0408", "0408=0408"},
    };
    const std::map<std::string, std::u32string> ownNames = {
        {"0408", U"\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC"}, {"0436", U"Afrikaans"}, {"0419", U"x"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.codePage) + " " + c.key);
        CodePage codePage;
        std::string reason;
        ASSERT_TRUE(codePage.Load(c.codePage, &reason)) << reason;
        std::string text = LanguageFileText({"0409", c.key}, "Demo", false, codePage, ownNames);
        EXPECT_NE(text.find("[Language]\r\n0409=English\r\n" + c.line + "\r\n"), std::string::npos) << text;
        EXPECT_NE(text.find("CodePage=" + std::to_string(c.codePage) + "\r\n"), std::string::npos);
    }
}

// The one command's names: a product entry carries its path once (the
// second name empty), a runtime entry both forms. With either method the
// product entries keep their encoding (solid blocks for lzma), the library
// still finds each by its name and extracts it, the tool tests and extracts
// the whole, and the directory is smaller by exactly the 8.3 paths left out.
TEST(ToolPackage, ProductEntriesCarryTheirPathOnce) {
    ScratchFolder scratch;
    WriteBytes(scratch.Path("rt/SETUP0409.DLL"), SampleContent(500, 2));
    WriteBytes(scratch.Path("rt/SETUP.LNG"), SampleContent(100, 4));
    WriteBytes(scratch.Path("dist/Read Me.txt"), SampleContent(3000, 6));
    WriteBytes(scratch.Path("dist/Binaries/application.exe"), SampleContent(9000, 8));
    std::vector<PackItem> collected;
    std::string reason;
    ASSERT_TRUE(CollectInputs({{scratch.Path("rt"), ""}, {scratch.Path("dist"), "C:\\Program Files\\Example"}}, {},
                              &collected, &reason))
        << reason;
    size_t shortPaths = 0;
    for (const PackItem& item : collected) {
        if (item.longName.find('\\') != std::string::npos) shortPaths += item.shortName.size();
    }
    for (uint16_t method : {METHOD_ZLIB, METHOD_LZMA_BLOCK}) {
        SCOPED_TRACE(method);
        const std::string folder = scratch.Path(std::to_string(method));
        fs::create_directories(folder);
        std::vector<PackItem> items = collected;
        WriteOptions options;
        options.method = method;
        std::vector<std::string> volumes;
        ASSERT_EQ(WritePackage(folder + "/both.pkg", items, options, nullptr, &volumes, &reason), EXIT_OK) << reason;
        StoreProductNamesOnce(&items);
        const std::string package = folder + "/once.pkg";
        ASSERT_EQ(WritePackage(package, items, options, nullptr, &volumes, &reason), EXIT_OK) << reason;
        EXPECT_EQ(ReadBytes(folder + "/both.pkg").size() - ReadBytes(package).size(), shortPaths);

        PackageArchive* archive = OpenArchive(package.c_str(), OPEN_NEVER_CREATE | OPEN_READ_ONLY, nullptr);
        ASSERT_NE(archive, nullptr);
        ArchiveEntry* runtime = FindEntry(archive, "setup0409.dll");
        ASSERT_NE(runtime, nullptr);
        EXPECT_STREQ(runtime->longName, "SETUP0409.DLL");
        EXPECT_STRNE(runtime->shortName, "SETUP0409.DLL");
        EXPECT_EQ(runtime->method, METHOD_ZLIB);
        const char* path = "C:\\Program Files\\Example\\Binaries\\application.exe";
        ArchiveEntry* product = FindEntry(archive, "c:\\program files\\example\\binaries\\APPLICATION.EXE");
        ASSERT_NE(product, nullptr);
        EXPECT_STREQ(product->shortName, path);
        EXPECT_STREQ(product->longName, "");
        EXPECT_EQ(product->method, method);
        EXPECT_EQ(ExtractEntry(archive, path, folder.c_str(), nullptr), 1);
        CloseArchive(archive);
        EXPECT_EQ(ReadBytes(folder + "/application.exe"), SampleContent(9000, 8));

        EXPECT_EQ(TestPackage(package, Reading(), nullptr, Quiet()), EXIT_OK);
        ASSERT_EQ(ExtractPackage(package, folder + "/x", Reading(), Existing::REFUSE, nullptr, Quiet()), EXIT_OK);
        EXPECT_EQ(ReadBytes(folder + "/x/Program Files/Example/Read Me.txt"), SampleContent(3000, 6));
        EXPECT_EQ(ReadBytes(folder + "/x/SETUP0409.DLL"), SampleContent(500, 2));
    }
}

TEST(ToolPackage, InstallerRefusals) {
    ScratchFolder scratch;
    WriteOptions options;
    std::vector<std::string> volumes;
    ASSERT_EQ(PackSamples(scratch.Path("src"), MixedFiles(), scratch.Path("p.pkg"), options, &volumes), EXIT_OK);
    options.volumeSize = 3000;
    ASSERT_EQ(PackSamples(scratch.Path("src2"), MixedFiles(), scratch.Path("split.pkg"), options, &volumes), EXIT_OK);
    WriteBytes(scratch.Path("boot.exe"), MakeTestPe(true, MakeSettingsBlock('0')));
    WriteBytes(scratch.Path("plain.exe"), MakeTestPe(false, MakeSettingsBlock('0')));
    std::vector<uint8_t> library = MakeTestPe(true, MakeSettingsBlock('0'));
    library[ReadU32At(library, 0x3C) + 23] |= 0x20;  // IMAGE_FILE_DLL (0x2000) in the file header
    WriteBytes(scratch.Path("library.dll"), library);
    std::string reason;
    ASSERT_EQ(MakeInstaller(scratch.Path("boot.exe"), scratch.Path("p.pkg"), "", scratch.Path("finished.exe"), &reason),
              EXIT_OK)
        << reason;
    WriteBytes(scratch.Path("settings.bin"), MakeSettingsBlock('s'));
    WriteBytes(scratch.Path("short.bin"), std::vector<uint8_t>(1000, 'K'));
    WriteBytes(scratch.Path("text.txt"), SampleContent(3000, 2));
    struct Case {
        const char* bootstrap;
        const char* package;
        const char* settings;
        int code;
    };
    const Case kCases[] = {
        {"plain.exe", "p.pkg", "settings.bin", EXIT_EXECUTABLE},
        {"boot.exe", "p.pkg", "short.bin", EXIT_EXECUTABLE},
        {"text.txt", "p.pkg", "", EXIT_EXECUTABLE},
        {"boot.exe", "split.pkg", "", EXIT_USAGE},
        {"boot.exe", "text.txt", "", EXIT_INPUT},
        {"missing.exe", "p.pkg", "", EXIT_INPUT},
        {"boot.exe", "out.exe", "", EXIT_USAGE},  // the output is the package itself
        {"plain.exe", "p.pkg", "", EXIT_EXECUTABLE},     // no settings block: not the bootstrap
        {"library.dll", "p.pkg", "", EXIT_EXECUTABLE},   // a library with a settings block
        {"finished.exe", "p.pkg", "", EXIT_EXECUTABLE},  // an installer already
        {"boot.exe", "p.pkg", "", EXIT_OK},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.bootstrap << " " << c.package << " " << c.settings);
        fs::remove(scratch.Path("out.exe"));
        if (std::string(c.package) == "out.exe") fs::copy_file(scratch.Path("p.pkg"), scratch.Path("out.exe"));
        EXPECT_EQ(MakeInstaller(scratch.Path(c.bootstrap), scratch.Path(c.package),
                                c.settings[0] ? scratch.Path(c.settings) : "", scratch.Path("out.exe"), &reason),
                  c.code);
        EXPECT_EQ(Exists(scratch.Path("out.exe")), c.code == EXIT_OK || std::string(c.package) == "out.exe") << reason;
    }
}

// An installer cut into volumes (installer --tree --split): no volume above
// the size, every volume a complete archive of its number that says whether
// another follows, everything the bootstrap extracts whole in volume 1, and
// the whole readable over all volumes. A size that cannot hold the
// bootstrap's files in volume 1 is refused before anything is written.
TEST(ToolPackage, SplitInstallerLayout) {
    ScratchFolder scratch;
    WriteBytes(scratch.Path("rt/BOOT0409.DLL"), SampleContent(3000, 1));
    WriteBytes(scratch.Path("rt/KVSETUP.EXE"), SampleContent(20000, 2));
    WriteBytes(scratch.Path("rt/SETUP0409.DLL"), SampleContent(5000, 3));
    WriteBytes(scratch.Path("boot.exe"), MakeTestPe(true, MakeSettingsBlock('0')));
    for (int i = 0; i < 5; i++) {
        const Bytes noise = MakeContent(40000, false, 30 + i);  // incompressible: five volumes or so
        WriteBytes(scratch.Path("dist/f" + std::to_string(i) + ".bin"), std::vector<uint8_t>(noise.begin(), noise.end()));
    }
    CodePage codePage;
    std::string reason;
    ASSERT_TRUE(codePage.Load(1252, &reason)) << reason;
    ProductInstaller request;
    request.output = scratch.Path("setup.exe");
    request.trees = {scratch.Path("dist") + "=C:\\Program Files\\Example"};
    request.name = "Example";
    request.languages = {"0409"};
    request.classic = true;
    request.runtime = scratch.Path("rt");
    request.bootstrap = scratch.Path("boot.exe");
    WalkOptions walk;
    walk.codePage = &codePage;
    for (uint16_t method : {METHOD_STORED, METHOD_LZMA_BLOCK}) {
        SCOPED_TRACE(method);
        WriteOptions write;
        write.method = method;
        request.split = 60000;
        std::vector<std::string> volumes;
        ASSERT_EQ(MakeProductInstaller(request, walk, write, &volumes, &reason), EXIT_OK) << reason;
        ASSERT_GE(volumes.size(), 3u);
        EXPECT_EQ(volumes.front(), request.output);
        for (size_t n = 1; n <= volumes.size(); n++) {
            SCOPED_TRACE(volumes[n - 1]);
            EXPECT_LE(fs::file_size(volumes[n - 1]), request.split);
            PackageArchive* archive =
                OpenArchive(volumes[n - 1].c_str(), OPEN_NEVER_CREATE | OPEN_READ_ONLY, nullptr);
            ASSERT_NE(archive, nullptr);
            EXPECT_EQ(archive->header.volumeNumber, n);
            EXPECT_EQ((archive->header.flags & HEADER_MORE_VOLUMES) != 0, n < volumes.size());
            std::set<std::string> bare;
            for (ArchiveEntry* node = FirstEntry(archive); node != nullptr; node = NextEntry(node)) {
                if (strchr(node->shortName, '\\') != nullptr) continue;
                EXPECT_EQ(n, 1u) << node->longName;
                EXPECT_EQ(node->flags & ENTRY_CONTINUED, 0) << node->longName;
                bare.insert(node->longName);
            }
            if (n == 1) {
                EXPECT_EQ(bare, (std::set<std::string>{"BOOT0409.DLL", "KVSETUP.EXE", "SETUP.LNG", "SETUP0409.DLL"}));
            }
            CloseArchive(archive);
        }
        std::vector<PackageEntry> entries;
        unsigned read = 0;
        ASSERT_EQ(ReadPackage(request.output, &entries, &read, &reason), EXIT_OK) << reason;
        EXPECT_EQ(read, volumes.size());
        EXPECT_EQ(entries.size(), 4u + 5u);
        EXPECT_EQ(TestPackage(request.output, Reading(), nullptr, Quiet()), EXIT_OK);
    }

    // Too small for volume 1: refused, the installer there before kept.
    const std::vector<uint8_t> before = ReadBytes(request.output);
    request.split = 20000;
    std::vector<std::string> volumes;
    WriteOptions write;
    EXPECT_EQ(MakeProductInstaller(request, walk, write, &volumes, &reason), EXIT_USAGE);
    EXPECT_NE(reason.find("first volume"), std::string::npos) << reason;
    EXPECT_EQ(ReadBytes(request.output), before);
}

#ifndef _WIN32
// An installer must stay below 2 GiB, where the bootstrap's file positions
// end: a package whose directory lies 2 GiB behind its header (a sparse
// file) is refused, and no output is left.
TEST(ToolPackage, InstallerOverTwoGibibytesIsRefused) {
    ScratchFolder scratch;
    std::string package = scratch.Path("huge.pkg");
    PackageArchive* archive = OpenArchive(package.c_str(), OPEN_TRUNCATE | OPEN_DIRECTORY_LAYOUT, nullptr);
    ASSERT_NE(archive, nullptr);
    archive->header.directoryOffset = 0x7FFFFF00u;  // the directory is written there when closing
    ASSERT_EQ(CloseArchive(archive), 1);
    ASSERT_GT(fs::file_size(package), 0x7FFFFF00u);
    WriteBytes(scratch.Path("boot.exe"), MakeTestPe(true, MakeSettingsBlock('0')));
    std::string reason;
    EXPECT_EQ(MakeInstaller(scratch.Path("boot.exe"), package, "", scratch.Path("setup.exe"), &reason), EXIT_USAGE);
    EXPECT_NE(reason.find("2 GiB"), std::string::npos) << reason;
    EXPECT_FALSE(Exists(scratch.Path("setup.exe")));
}
#endif

// The walk: bare entries first, then tree entries, each sorted; duplicate
// names (case-insensitive) refused; times clamped to SOURCE_DATE_EPOCH.
TEST(ToolPackage, CollectedInputsAreOrderedAndChecked) {
    ScratchFolder scratch;
    WriteBytes(scratch.Path("rt/b.dll"), {1});
    WriteBytes(scratch.Path("rt/A.LNG"), {2});
    WriteBytes(scratch.Path("rt/sub/c.txt"), {3});
    WriteBytes(scratch.Path("dist/z.txt"), {4});
    WriteBytes(scratch.Path("dist/doc/a.txt"), {5});
    std::vector<PackItem> items;
    std::string reason;
    WalkOptions clamped;
    clamped.clamp = true;
    clamped.clampTime = 1000;
    ASSERT_TRUE(
        CollectInputs({{scratch.Path("dist"), "C:\\App\\"}, {scratch.Path("rt"), ""}}, clamped, &items, &reason))
        << reason;
    std::vector<std::string> names;
    for (const PackItem& item : items) {
        names.push_back(item.longName);
        EXPECT_EQ(item.modifiedTime, 1000u);
        EXPECT_EQ(item.attributes & 0x20, 0x20u);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"A.LNG", "b.dll", "c.txt", "C:\\App\\doc\\a.txt", "C:\\App\\z.txt"}));

    WriteBytes(scratch.Path("other/B.DLL"), {6});
    EXPECT_FALSE(CollectInputs({{scratch.Path("rt"), ""}, {scratch.Path("other/B.DLL"), ""}}, {}, &items, &reason));
    EXPECT_NE(reason.find("B.DLL"), std::string::npos) << reason;
#ifndef _WIN32
    // A name only POSIX can hold; as an entry name its '?' would be a wildcard.
    WriteBytes(scratch.Path("odd/what?.txt"), {7});
    EXPECT_FALSE(CollectInputs({{scratch.Path("odd"), "C:\\App"}}, {}, &items, &reason));
    EXPECT_NE(reason.find("what?.txt"), std::string::npos) << reason;
#endif
    EXPECT_FALSE(CollectInputs({{scratch.Path("nothing"), ""}}, {}, &items, &reason));
    EXPECT_NE(reason.find("nothing"), std::string::npos) << reason;
}
