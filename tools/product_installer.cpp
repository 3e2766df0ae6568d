// The installer command's one-step form: the bootstrap's image, then a
// package of the runtime files, a SETUP.LNG made in memory and the
// product's trees, written in one pass into a temporary file beside the
// output and renamed into place.
#include "product_installer.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>

#include "code_page.h"
#include "command_line.h"
#include "exit_codes.h"
#include "file_walk.h"
#include "host_process.h"
#include "installer.h"
#include "package_writer.h"
#include "pe_imports.h"
#include "pe_resource.h"
#include "progress.h"
#include "tool_platform.h"

namespace fs = std::filesystem;

namespace {

// The languages the runtime folder can hold: each one's own name (UTF-8),
// which SETUP.LNG stores when its code page can hold it, else its English
// name. The language dialog shows the language library's own UTF-16 name
// for a name the system's code page cannot show.
struct LanguageName {
    const char* key;
    const char* own;
    const char* english;
};
const LanguageName kLanguageNames[] = {
    {"0405", "\u010Ce\u0161tina", "Czech"},
    {"0407", "Deutsch", "German"},
    {"0409", "English", "English"},
    {"040C", "Fran\u00E7ais", "French"},
    {"0410", "Italiano", "Italian"},
    {"0411", "\u65E5\u672C\u8A9E", "Japanese"},
    {"0412", "\uD55C\uAD6D\uC5B4", "Korean"},
    {"0413", "Nederlands", "Dutch"},
    {"0415", "Polski", "Polish"},
    {"0416", "Portugu\u00EAs (Brasil)", "Portuguese (Brazil)"},
    {"0419", "\u0420\u0443\u0441\u0441\u043A\u0438\u0439", "Russian"},
    {"041D", "Svenska", "Swedish"},
    {"041F", "T\u00FCrk\u00E7e", "Turkish"},
    {"0804", "\u7B80\u4F53\u4E2D\u6587", "Chinese (Simplified)"},
    {"0C0A", "Espa\u00F1ol", "Spanish"},
};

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
    fs::path program = RunningProgramFolder();
    std::vector<fs::path> candidates;
    if (!program.empty()) {
        candidates.push_back(program.parent_path() / "share" / "quillstone" / "runtime");
        candidates.push_back(program.parent_path() / "runtime");
    }
    for (const fs::path& candidate : candidates) {
        if (Exists(candidate / "KVSETUP.EXE")) return PathText(candidate.lexically_normal());
    }
    return std::string();
}

std::u32string SetupLibraryLanguageName(const std::string& library) {
    std::vector<uint8_t> image;
    FILE* in = OpenInputFile(HostPath(library));
    if (in == nullptr) return std::u32string();
    uint8_t buffer[65536];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, in)) > 0;) image.insert(image.end(), buffer, buffer + got);
    fclose(in);
    // String 1 is the second entry of string block 1: each entry a count of
    // UTF-16 units, then the units.
    std::vector<ResourceBlock> blocks;
    std::string reason;
    if (!FindResourceBlocks(image, 6, 1, &blocks, &reason) || blocks.empty()) return std::u32string();
    const ResourceBlock& block = blocks.front();
    if (block.fileOffset > image.size() || block.size > image.size() - block.fileOffset) return std::u32string();
    size_t at = block.fileOffset;
    const size_t end = at + block.size;
    std::u32string name;
    for (int entry = 0; entry < 2; ++entry) {
        if (end - at < 2) return std::u32string();
        size_t units = image[at] | image[at + 1] << 8;
        at += 2;
        if (units > (end - at) / 2) return std::u32string();
        for (size_t i = 0; entry == 1 && i < units; ++i) {
            char32_t unit = image[at + 2 * i] | image[at + 2 * i + 1] << 8;
            if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units) {
                char32_t low = image[at + 2 * i + 2] | image[at + 2 * i + 3] << 8;
                if (low < 0xDC00 || low >= 0xE000) return std::u32string();
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            } else if (unit >= 0xD800 && unit < 0xE000) {
                return std::u32string();
            }
            name += unit;
        }
        at += units * 2;
    }
    return name;
}

std::string LanguageFileText(const std::vector<std::string>& languages, const std::string& name, bool classic,
                             const CodePage& codePage, const std::map<std::string, std::u32string>& ownNames) {
    std::string text = "[Language]\r\n";
    for (const std::string& key : languages) {
        std::string name = key;
        bool known = false;
        for (const LanguageName& language : kLanguageNames) {
            if (key != language.key) continue;
            known = true;
            std::u32string own;
            if (!DecodeUtf8(language.own, &own) || !codePage.Encode(own, &name)) name = language.english;
        }
        auto own = ownNames.find(key);
        if (!known && own != ownNames.end() && !own->second.empty() && !codePage.Encode(own->second, &name)) {
            name = key;
        }
        text += key + "=" + name + "\r\n";
    }
    text += "[Setup]\r\nDefault Language=" + languages.front() + "\r\nWizard97=" + (classic ? "0" : "1") +
            "\r\nProductName=" + name + "\r\nCodePage=" + std::to_string(codePage.number()) + "\r\n";
    return text;
}

namespace {

// A setup program of the caller's own runs from the installer's work
// folder: every DLL it imports must be the system's or one the bootstrap
// hands over.
int CheckSetupImports(const fs::path& program, std::string* reason) {
    std::vector<uint8_t> image;
    FILE* in = OpenInputFile(program);
    if (in == nullptr) {
        *reason = PathText(program) + ": cannot be read";
        return EXIT_INPUT;
    }
    uint8_t buffer[65536];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, in)) > 0;) image.insert(image.end(), buffer, buffer + got);
    fclose(in);
    std::vector<std::string> dlls;
    if (!ReadPeImports(image, &dlls, reason)) {
        *reason = PathText(program) + " (--setup): " + *reason;
        return EXIT_INPUT;
    }
    for (const std::string& dll : dlls) {
        if (!IsProvidedDll(dll)) {
            *reason = PathText(program) + " (--setup) needs " + dll +
                      ", which an installer's work folder does not have: link it statically (the SDK's "
                      "pkg-config file and CMake package do)";
            return EXIT_INPUT;
        }
    }
    return EXIT_OK;
}

}  // namespace

void StoreProductNamesOnce(std::vector<PackItem>* items) {
    for (PackItem& item : *items) {
        if (item.longName.find('\\') == std::string::npos) continue;
        item.shortName = std::move(item.longName);
        item.longName.clear();
    }
}

namespace {

// The runtime folder: --runtime, else DefaultRuntimeFolder(). EXIT_OK, or
// EXIT_INPUT when there is none.
int FindRuntimeFolder(const ProductInstaller& request, fs::path* runtime, std::string* reason) {
    *runtime = HostPath(request.runtime.empty() ? DefaultRuntimeFolder() : request.runtime);
    if (runtime->empty()) {
        *reason = "no runtime folder found beside the tool or its build; name it with --runtime DIR";
        return EXIT_INPUT;
    }
    std::error_code missing;
    if (!fs::is_directory(*runtime, missing)) {
        *reason = PathText(*runtime) + ": the runtime folder (--runtime) does not exist";
        return EXIT_INPUT;
    }
    return EXIT_OK;
}

// The product's name as SETUP.LNG's ProductName stores it, in `codePage`
// (empty when the code page cannot hold it): EXIT_OK, or EXIT_USAGE for a
// name of more than one line.
int StoredProductName(const ProductInstaller& request, const CodePage& codePage, std::string* storedName,
                      std::string* reason) {
    if (request.name.empty() || request.name.find_first_of("\r\n") != std::string::npos) {
        *reason = "--name: the product's name must be one line of text";
        return EXIT_USAGE;
    }
    // The bootstrap reads ProductName in the code page of the entry names;
    // a name that code page cannot hold is left out there rather than shown
    // garbled (the bootstrap then names no product), and the setup program
    // takes it from ProductNameUtf8 (ShipNameKeys).
    std::u32string nameText;
    if (!HostTextToUnicode(request.name, &nameText)) {
        *reason = "--name: " + request.name + ": not text";
        return EXIT_USAGE;
    }
    if (!codePage.Encode(nameText, storedName)) storedName->clear();
    return EXIT_OK;
}

// The language keys: --language, else those of the runtime folder's
// BOOT<key>.DLL (0409 first). EXIT_OK, EXIT_USAGE or EXIT_INPUT.
int ChooseLanguages(const ProductInstaller& request, const fs::path& runtime, std::vector<std::string>* languages,
                    std::string* reason) {
    for (const std::string& text : request.languages) {
        std::string key;
        if (!LanguageKey(text, &key)) {
            *reason = "--language " + text + ": a locale identifier of up to four hexadecimal digits, such as 0409";
            return EXIT_USAGE;
        }
        languages->push_back(key);
    }
    // Without --language: every language of the runtime folder, English
    // first (the default).
    if (languages->empty()) {
        if (Exists(runtime / "BOOT0409.DLL")) languages->push_back("0409");
        for (const LanguageName& known : kLanguageNames) {
            std::string key = known.key;
            if (key != "0409" && Exists(runtime / ("BOOT" + key + ".DLL")) && Exists(runtime / ("SETUP" + key + ".DLL")))
                languages->push_back(key);
        }
    }
    if (languages->empty()) {
        *reason = PathText(runtime) + ": no BOOT<language>.DLL in the runtime folder";
        return EXIT_INPUT;
    }

    return EXIT_OK;
}

// The runtime files by the names the package stores them under, each one
// checked to exist, and a setup program of the caller's checked for its
// imports. EXIT_OK, or the failure's code.
int GatherRuntimeFiles(const ProductInstaller& request, const fs::path& runtime,
                       const std::vector<std::string>& languages, std::map<std::string, fs::path>* chosen,
                       std::string* reason) {
    std::map<std::string, fs::path>& files = *chosen;
    // The runtime files by bare name; files named by the caller take the
    // place of those of the same name.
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
    if (!request.setupProgram.empty()) {
        int check = CheckSetupImports(files["KVSETUP.EXE"], reason);
        if (check != EXIT_OK) return check;
    }
    // The bootstrap extracts only its own files: a DLL packed beside them
    // stays in the package, where the setup program cannot load it.
    for (const std::string& extra : request.extras) {
        std::string name = Upper(PathText(HostPath(extra).filename()));
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".DLL") == 0 && !IsProvidedDll(name)) {
            fprintf(stderr,
                    "qstpack: warning: %s is packed, but the installer never hands it to the setup program (it "
                    "extracts only its own files); link what the setup program needs into it\n",
                    extra.c_str());
        }
    }
    return EXIT_OK;
}

// The runtime files as package inputs: the reference setup program branded,
// the licence in its stored encoding, the others as they are.
int RuntimeInputs(const ProductInstaller& request, const std::map<std::string, fs::path>& files,
                  std::vector<PackInput>* inputs, std::string* reason) {
    int result = EXIT_OK;
    if (request.classic && !request.ship.wizardImage.empty()) {
        *reason = "--wizard-image: the classic look shows no picture";
        return EXIT_USAGE;
    }
    for (const auto& file : files) {
        PackInput input;
        input.source = PathText(file.second);
        input.name = file.first;
        if (file.first == "KVSETUP.EXE" && request.setupProgram.empty()) {
            auto branded = std::make_shared<std::string>();
            result = BrandProgram(input.source, request.ship, Brand{request.name, "KVSETUP.EXE"}, branded.get(),
                                  reason);
            if (result != EXIT_OK) return result;
            input.source.clear();
            input.content = branded;
        }
        if (file.first == "SETUPNTR.DLL" && !request.ship.wizardImage.empty()) {
            auto branded = std::make_shared<std::string>();
            result = BrandPictureLibrary(input.source, request.ship, branded.get(), reason);
            if (result != EXIT_OK) return result;
            input.source.clear();
            input.content = branded;
        }
        if (file.first == kLicenseEntry && !request.ship.license.empty()) {
            auto text = std::make_shared<std::string>();
            result = ReadLicenseFile(request.ship.license, text.get(), reason);
            if (result != EXIT_OK) return result;
            input.source.clear();
            input.content = text;
        }
        inputs->push_back(input);
    }
    return EXIT_OK;
}

}  // namespace

int MakeProductInstaller(const ProductInstaller& request, WalkOptions walk, WriteOptions write, std::string* reason) {
    fs::path runtime;
    int result = FindRuntimeFolder(request, &runtime, reason);
    if (result != EXIT_OK) return result;
    const CodePage& codePage = *walk.codePage;
    std::string storedName;
    result = StoredProductName(request, codePage, &storedName, reason);
    if (result != EXIT_OK) return result;

    std::string nameKeys, shipKeys;
    if (!ShipNameKeys(request.name, &nameKeys, reason) || !ShipLanguageKeys(request.ship, &shipKeys, reason))
        return EXIT_USAGE;
    std::vector<std::string> languages;
    result = ChooseLanguages(request, runtime, &languages, reason);
    if (result != EXIT_OK) return result;
    std::map<std::string, fs::path> files;
    result = GatherRuntimeFiles(request, runtime, languages, &files, reason);
    if (result != EXIT_OK) return result;

    std::string bootstrap = request.bootstrap.empty() ? PathText(runtime / "qstboot.exe") : request.bootstrap;
    std::vector<uint8_t> image;
    result = LoadBootstrapImage(bootstrap, request.settings, request.output, &image, reason);
    if (result != EXIT_OK) return result;
    // The scope's execution level and the publisher's brand on the
    // bootstrap; the brand on the reference setup program too.
    Brand brand{request.name, PathText(HostPath(request.output).filename())};
    result = PrepareBootstrap(&image, bootstrap, request.ship, brand, reason);
    if (result != EXIT_OK) return result;

    // The runtime files under the names the bootstrap looks for, whatever
    // the caller's files are called, SETUP.LNG from memory, then the trees.
    std::vector<PackInput> inputs;
    result = RuntimeInputs(request, files, &inputs, reason);
    if (result != EXIT_OK) return result;
    // A language the tool does not know is offered by the name its setup
    // library gives itself.
    std::map<std::string, std::u32string> ownNames;
    for (const std::string& key : languages) {
        ownNames[key] = SetupLibraryLanguageName(PathText(runtime / ("SETUP" + key + ".DLL")));
    }
    PackInput languageFile;
    languageFile.name = "SETUP.LNG";
    languageFile.content = std::make_shared<const std::string>(
        LanguageFileText(languages, storedName, request.classic, codePage, ownNames) + nameKeys + shipKeys);
    inputs.push_back(languageFile);
    for (const std::string& tree : request.trees) {
        PackInput input;
        if (!ParseTreeInput(tree, &input, reason)) {
            *reason = "--tree: " + *reason;
            return EXIT_USAGE;
        }
        inputs.push_back(input);
    }
    walk.output = request.output;
    walk.installer = true;
    std::vector<PackItem> items;
    if (!CollectInputs(inputs, walk, &items, reason)) return EXIT_INPUT;
    StoreProductNamesOnce(&items);
    // One volume: the bootstrap reads no other.
    write.volumeSize = 0;
    write.prefix = &image;
    Progress progress(StandardErrorIsTerminal());
    std::vector<std::string> volumes;
    result = WritePackage(request.output, items, write, &progress, &volumes, reason);
    progress.Finish();
    return result;
}
