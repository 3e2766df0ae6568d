// One table of stored names through both front ends of the extraction
// engine: `qstpack extract` (the built program beside this test) and the C
// interface's tree extraction must refuse and accept the same names.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive_fixture.h"
#include "qstpkg.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// The folder of this test program, where the build puts qstpack too.
std::string ProgramFolder() {
    char path[4096] = "";
#ifdef _WIN32
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string text(path, length);
    return text.substr(0, text.find_last_of("\\/"));
#else
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string text(path, length > 0 ? static_cast<size_t>(length) : 0);
    return text.substr(0, text.rfind('/'));
#endif
}

// qstpack's exit code for `arguments`; its output goes to `log`.
int RunTool(const std::string& arguments, const std::string& log) {
#ifdef _WIN32
    std::string command = "\"\"" + ProgramFolder() + "\\qstpack.exe\" " + arguments + " >\"" + log + "\" 2>&1\"";
    return system(command.c_str());
#else
    std::string command = "'" + ProgramFolder() + "/qstpack' " + arguments + " >'" + log + "' 2>&1";
    int status = system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// Names stored in code page 1252 below C:\App, with the verdict both front
// ends must reach: written, or refused (the tool says so and exits 5; the
// C interface refuses the tree).
struct Case {
    const char* what;
    std::vector<std::string> names;
    bool refused;
    int sdkResult;  // what the C interface says when it refuses
};

const Case kCases[] = {
    {"plain names", {"C:\\App\\a.txt", "C:\\App\\sub\\b.txt"}, false, QST_OK},
    {"an empty component", {"C:\\App\\x\\\\y.txt"}, true, QST_UNSAFE_NAME},
    {"a dot component", {"C:\\App\\.\\z.txt"}, true, QST_UNSAFE_NAME},
    {"COM with a superscript digit", {"C:\\App\\COM\xB9.txt"}, true, QST_UNSAFE_NAME},
    {"LPT with a superscript digit in a folder", {"C:\\App\\sub\\LPT\xB2"}, true, QST_UNSAFE_NAME},
    {"CLOCK$", {"C:\\App\\CLOCK$"}, true, QST_UNSAFE_NAME},
    {"CONOUT$ with an extension", {"C:\\App\\conout$.log"}, true, QST_UNSAFE_NAME},
    {"NUL with blanks", {"C:\\App\\nul .txt"}, true, QST_UNSAFE_NAME},
    {"climbing out", {"C:\\App\\..\\evil.txt"}, true, QST_UNSAFE_NAME},
    {"a drive after the root", {"C:\\App\\D:\\evil.txt"}, true, QST_UNSAFE_NAME},
    {"a root after the root", {"C:\\App\\\\evil.txt"}, true, QST_UNSAFE_NAME},
    {"an alternate stream", {"C:\\App\\a.txt:hidden"}, true, QST_UNSAFE_NAME},
    {"a trailing dot", {"C:\\App\\trail."}, true, QST_UNSAFE_NAME},
    {"a trailing blank in a folder", {"C:\\App\\dir \\a.txt"}, true, QST_UNSAFE_NAME},
    {"a reserved character", {"C:\\App\\what?.txt"}, true, QST_UNSAFE_NAME},
    {"a component too long", {"C:\\App\\" + std::string(256, 'a')}, true, QST_UNSAFE_NAME},
    {"case of a letter outside ASCII", {"C:\\App\\\xC4.txt", "C:\\App\\\xE4.txt"}, true, QST_NAME_CLASH},
    {"a file where a folder is needed", {"C:\\App\\\xC9", "C:\\App\\\xE9\\x.txt"}, true, QST_NAME_CLASH},
    {"ASCII case", {"C:\\App\\Read.txt", "C:\\App\\READ.TXT"}, true, QST_NAME_CLASH},
};

class ExtractNames : public ArchiveTest {};

// Both front ends agree on every name of the table.
TEST_F(ExtractNames, BothFrontEndsAgree) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::vector<TestEntry> entries(c.names.size() + 1);
        entries[0].shortName = "C:\\APP\\GOOD.TXT";
        entries[0].longName = "C:\\App\\good.txt";
        entries[0].content = "good";
        for (size_t i = 0; i < c.names.size(); i++) {
            entries[i + 1].shortName = "X" + std::to_string(i);
            entries[i + 1].longName = c.names[i];
            entries[i + 1].content = "entry " + std::to_string(i);
        }
        WritePackage(Path("names.pkg"), entries, true);

        QstPackage* package = nullptr;
        ASSERT_EQ(QstOpenPackage(Path("names.pkg").c_str(), &package), QST_OK);
        int sdk = QstExtractTree(package, "C:\\App", Path("sdk").c_str(), nullptr, nullptr);
        QstClosePackage(package);
        EXPECT_EQ(sdk, c.sdkResult);
        EXPECT_EQ(FileExists(Path("sdk")), !c.refused);

        int tool = RunTool("extract --codepage 1252 " + Quoted(Path("names.pkg")) + " -C " + Quoted(Path("tool")),
                           Path("tool.log"));
        EXPECT_EQ(tool, c.refused ? 5 : 0) << ReadWholeFile(Path("tool.log"));
        // The tool still writes the entries it does not refuse.
        EXPECT_EQ(ReadWholeFile(Path("tool/App/good.txt")), "good");
        EXPECT_FALSE(FileExists(Path("evil.txt")));
        EXPECT_FALSE(FileExists(Path("tool/evil.txt")));
        std::error_code error;
        std::filesystem::remove_all(Path("sdk"), error);
        std::filesystem::remove_all(Path("tool"), error);
    }
}

}  // namespace
