// The installer command's one-step form: runtime files, a generated
// SETUP.LNG and the product's trees into a package, and the package behind
// the bootstrap, through a scratch folder beside the output.
#include "product_installer.h"

#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <system_error>
#include <thread>
#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "archive/archive_format.h"
#include "code_page.h"
#include "command_line.h"
#include "exit_codes.h"
#include "file_walk.h"
#include "installer.h"
#include "package_writer.h"
#include "progress.h"
#include "tool_platform.h"

namespace fs = std::filesystem;

namespace {

// Names of the languages the runtime folder can hold, as the language
// dialog lists them.
const std::map<std::string, std::string> kLanguageNames = {
    {"0407", "Deutsch"}, {"0409", "English"}, {"040C", "Fran\xE7" "ais"}, {"0410", "Italiano"},
    {"0C0A", "Espa\xF1ol"}, {"0413", "Nederlands"}, {"0416", "Portugu\xEAs"}, {"041D", "Svenska"},
};

fs::path ProgramFolder() {
#ifdef _WIN32
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return fs::path();
    return fs::path(path).parent_path();
#else
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : self.parent_path();
#endif
}

bool Exists(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return text;
}

// "409" and "0409" name the same language; the files use four digits.
bool LanguageKey(const std::string& text, std::string* key) {
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return false;
    }
    *key = Upper(std::string(4 - text.size(), '0') + text);
    return true;
}

}  // namespace

std::string DefaultRuntimeFolder() {
    fs::path program = ProgramFolder();
    std::vector<fs::path> candidates;
    if (!program.empty()) {
        candidates.push_back(program.parent_path() / "share" / "quillstone" / "runtime");
        candidates.push_back(program.parent_path() / "runtime");
    }
#ifdef QST_BUILD_RUNTIME
    candidates.push_back(fs::path(QST_BUILD_RUNTIME));
#endif
    for (const fs::path& candidate : candidates) {
        if (Exists(candidate / "KVSETUP.EXE")) return PathText(candidate.lexically_normal());
    }
    return std::string();
}

std::string LanguageFileText(const std::vector<std::string>& languages, const std::string& name, bool classic,
                             unsigned codePage) {
    std::string text = "[Language]\r\n";
    for (const std::string& key : languages) {
        auto known = kLanguageNames.find(key);
        text += key + "=" + (known != kLanguageNames.end() ? known->second : key) + "\r\n";
    }
    text += "[Setup]\r\nDefault Language=" + languages.front() + "\r\nWizard97=" + (classic ? "0" : "1") +
            "\r\nProductName=" + name + "\r\nCodePage=" + std::to_string(codePage) + "\r\n";
    return text;
}

int MakeProductInstaller(const ProductInstaller& request, std::string* reason) {
    fs::path runtime = HostPath(request.runtime.empty() ? DefaultRuntimeFolder() : request.runtime);
    if (runtime.empty()) {
        *reason = "no runtime folder found beside the tool or its build; name it with --runtime DIR";
        return EXIT_INPUT;
    }
    if (request.name.empty() || request.name.find_first_of("\r\n") != std::string::npos) {
        *reason = "--name: the product's name must be one line of text";
        return EXIT_USAGE;
    }
    // SETUP.LNG is read in the Windows ANSI code page, like the entry names:
    // the name is stored in code page 1252, and one it cannot hold is
    // refused rather than shown garbled.
    CodePage codePage;
    if (!codePage.Load(1252, reason)) return EXIT_USAGE;
    std::u32string nameText;
    std::string storedName;
    if (!HostTextToUnicode(request.name, &nameText) || !codePage.Encode(nameText, &storedName)) {
        *reason = "--name: " + request.name + ": a character cannot be stored in code page 1252";
        return EXIT_USAGE;
    }

    std::string shipKeys;
    if (!ShipLanguageKeys(request.ship, &shipKeys, reason)) return EXIT_USAGE;
    uint32_t epoch = 0;
    bool reproducible = false;
    if (!SourceDateEpoch(getenv("SOURCE_DATE_EPOCH"), &reproducible, &epoch)) {
        *reason = "SOURCE_DATE_EPOCH is not a count of seconds";
        return EXIT_USAGE;
    }

    std::vector<std::string> languages;
    for (const std::string& text : request.languages) {
        std::string key;
        if (!LanguageKey(text, &key)) {
            *reason = "--language " + text + ": a locale identifier of up to four hexadecimal digits, such as 0409";
            return EXIT_USAGE;
        }
        languages.push_back(key);
    }
    if (languages.empty()) {
        for (const char* key : {"0409", "0407"}) {
            if (Exists(runtime / ("BOOT" + std::string(key) + ".DLL"))) languages.push_back(key);
        }
    }
    if (languages.empty()) {
        *reason = PathText(runtime) + ": no BOOT<language>.DLL in the runtime folder";
        return EXIT_INPUT;
    }

    // The runtime files by bare name; files named by the caller take the
    // place of those of the same name.
    std::map<std::string, fs::path> files;
    std::vector<std::string> wanted = {"KVSETUP.EXE"};
    if (!request.classic) wanted.push_back("SETUPNTR.DLL");
    for (const std::string& key : languages) {
        wanted.push_back("BOOT" + key + ".DLL");
        wanted.push_back("SETUP" + key + ".DLL");
    }
    for (const std::string& name : wanted) files[name] = runtime / name;
    if (!request.setupProgram.empty()) files["KVSETUP.EXE"] = HostPath(request.setupProgram);
    for (const std::string& extra : request.extras) files[Upper(PathText(HostPath(extra).filename()))] = HostPath(extra);
    if (!request.ship.license.empty()) files[kLicenseEntry] = HostPath(request.ship.license);
    for (const auto& file : files) {
        if (!Exists(file.second)) {
            *reason = PathText(file.second) + ": missing (needed as " + file.first + ")";
            return EXIT_INPUT;
        }
    }
    std::string bootstrap = request.bootstrap.empty() ? PathText(runtime / "qstboot.exe") : request.bootstrap;

    // The scratch folder beside the output holds SETUP.LNG and the package.
    fs::path scratch = HostPath(request.output + ".parts");
    std::error_code error;
    fs::remove_all(scratch, error);
    if (!fs::create_directories(scratch, error)) {
        *reason = PathText(scratch) + ": cannot create a scratch folder: " + error.message();
        return EXIT_OUTPUT;
    }
    struct Cleanup {
        fs::path folder;
        ~Cleanup() {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    } cleanup{scratch};

    // The runtime files under the names the bootstrap looks for, whatever
    // the caller's files are called.
    fs::path bare = scratch / "runtime";
    fs::create_directories(bare, error);
    for (const auto& file : files) {
        if (!fs::copy_file(file.second, bare / file.first, error)) {
            *reason = PathText(file.second) + ": cannot be copied: " + error.message();
            return EXIT_OUTPUT;
        }
    }
    // The reference setup program carries the publisher's brand as well.
    Brand brand{request.name, PathText(HostPath(request.output).filename())};
    if (request.setupProgram.empty()) {
        int branded = BrandProgram(PathText(bare / "KVSETUP.EXE"), request.ship, Brand{request.name, "KVSETUP.EXE"}, reason);
        if (branded != EXIT_OK) return branded;
    }
    fs::path languageFile = bare / "SETUP.LNG";
    FILE* stream = fopen(PathText(languageFile).c_str(), "wb");
    std::string text = LanguageFileText(languages, storedName, request.classic, codePage.number()) + shipKeys;
    bool written = stream != nullptr && fwrite(text.data(), 1, text.size(), stream) == text.size();
    if (stream == nullptr || fclose(stream) != 0 || !written) {
        *reason = PathText(languageFile) + ": cannot be written";
        return EXIT_OUTPUT;
    }

    std::vector<PackInput> inputs = {PackInput{PathText(bare), ""}};
    for (const std::string& tree : request.trees) {
        PackInput input;
        if (!ParseTreeInput(tree, &input, reason)) {
            *reason = "--tree: " + *reason;
            return EXIT_USAGE;
        }
        inputs.push_back(input);
    }
    // Entry names in the same code page, as `create` stores them by default.
    WalkOptions walk;
    walk.clamp = reproducible;
    walk.clampTime = epoch;
    walk.codePage = &codePage;
    walk.output = request.output;
    std::vector<PackItem> items;
    if (!CollectInputs(inputs, walk, &items, reason)) return EXIT_INPUT;
    AssignShortNames(&items);
    std::string package = PathText(scratch / "product.pkg");
    WriteOptions options;
    options.method = METHOD_ZLIB;
    options.now = reproducible ? epoch : static_cast<uint32_t>(time(nullptr));
    options.threads = std::max(1u, std::thread::hardware_concurrency());
    Progress progress(StandardErrorIsTerminal());
    std::vector<std::string> volumes;
    int result = WritePackage(package, items, options, &progress, &volumes, reason);
    progress.Finish();
    if (result != EXIT_OK) return result;
    std::string prepared;
    result = PrepareBootstrap(bootstrap, request.ship, brand, PathText(scratch), &prepared, reason);
    if (result != EXIT_OK) return result;
    return MakeInstaller(prepared, package, request.settings, request.output, reason);
}
