// The installer command's one-step form: the bootstrap's image, then a
// package of the runtime files, a SETUP.LNG made in memory and the
// product's trees, written in one pass into a temporary file beside the
// output and renamed into place.
#include "product_installer.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>

#include "archive/archive.h"
#include "archive/archive_file.h"
#include "archive/archive_format.h"
#include "code_page.h"
#include "code_signing.h"
#include "command_line.h"
#include "exit_codes.h"
#include "file_walk.h"
#include "host_process.h"
#include "installer.h"
#include "package_writer.h"
#include "pe_imports.h"
#include "pe_machine.h"
#include "pe_resource.h"
#include "progress.h"
#include "tool_platform.h"

namespace fs = std::filesystem;

const char kPackedUninstaller[] = "UNINSTA.EXE";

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

// The whole file `path`; false with `reason` when it cannot be opened.
bool ReadImage(const fs::path& path, std::vector<uint8_t>* image, std::string* reason) {
    std::unique_ptr<FILE, int (*)(FILE*)> in(OpenInputFile(path), fclose);
    if (!in) {
        *reason = PathText(path) + ": cannot be read";
        return false;
    }
    uint8_t buffer[65536];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, in.get())) > 0;) image->insert(image->end(), buffer, buffer + got);
    return true;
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
    std::string reason;
    if (!ReadImage(HostPath(library), &image, &reason)) return std::u32string();
    // String 1 is the second entry of string block 1: each entry a count of
    // UTF-16 units, then the units.
    std::vector<ResourceBlock> blocks;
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
    if (!ReadImage(program, &image, reason)) return EXIT_INPUT;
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

bool IsProgram(const std::vector<uint8_t>& image) { return image.size() >= 2 && image[0] == 'M' && image[1] == 'Z'; }

// The reference setup program `source` as packed: one signed already as it
// is (its signature kept); else branded and, with --sign, signed.
int SetupProgramContent(const ProductInstaller& request, const fs::path& source, const fs::path& signing,
                        std::string* content, std::string* reason) {
    std::vector<uint8_t> image;
    if (!ReadImage(source, &image, reason)) return EXIT_INPUT;
    if (HasCertificateTable(image)) {
        if (!request.ship.icon.empty()) {
            *reason = PathText(source) + " is signed: --icon would change it and break its signature (put the "
                      "icon in before signing it, or pack it unsigned with --sign)";
            return EXIT_INPUT;
        }
        content->assign(image.begin(), image.end());
        return EXIT_OK;
    }
    int result = BrandProgram(PathText(source), request.ship, Brand{request.name, "KVSETUP.EXE"}, content, reason);
    if (result == EXIT_OK && !request.sign.empty()) result = SignBytes(request.sign, signing, "KVSETUP.EXE", content, reason);
    return result;
}

// The uninstaller of a machine-wide install, made from the reference setup
// program `source` when anything is signed (--sign, or a setup program
// signed already): the program with the brand (OriginalFilename
// uninstall.exe), its manifest asking for administrator rights, signed on
// its own (one signed already is taken off its signature first). None
// (`made` false) otherwise: in user scope the setup program copies itself
// unchanged, its signature with it, and an unsigned one may change its copy.
int UninstallerInput(const ProductInstaller& request, const fs::path& source, const fs::path& signing,
                     PackInput* input, bool* made, std::string* reason) {
    *made = false;
    std::vector<uint8_t> image;
    if (!ReadImage(source, &image, reason)) return EXIT_INPUT;
    bool signedAlready = HasCertificateTable(image);
    if (!IsProgram(image) || (!signedAlready && request.sign.empty()) || request.ship.scope != "machine") {
        return EXIT_OK;
    }
    auto content = std::make_shared<std::string>();
    if (request.sign.empty()) {
        *reason = PathText(source) + " is signed, but the uninstaller of a machine-wide install (--scope machine) is "
                  "a copy asking for administrator rights, a change that breaks the signature: give --sign to "
                  "sign the uninstaller qstpack makes";
        return EXIT_INPUT;
    }
    if (signedAlready && !RemoveCertificateTable(&image, reason)) {
        *reason = PathText(source) + ": " + *reason;
        return EXIT_INPUT;
    }
    if (!signedAlready) {
        std::string branded;
        int result = BrandProgram(PathText(source), request.ship, Brand{request.name, "uninstall.exe"}, &branded, reason);
        if (result != EXIT_OK) return result;
        image.assign(branded.begin(), branded.end());
    }
    if (!SetExecutionLevel(&image, true, reason)) {
        *reason = PathText(source) + ": " + *reason;
        return EXIT_INPUT;
    }
    content->assign(image.begin(), image.end());
    int result = SignBytes(request.sign, signing, "uninstall.exe", content.get(), reason);
    if (result != EXIT_OK) return result;
    input->name = kPackedUninstaller;
    input->content = content;
    *made = true;
    return EXIT_OK;
}

// The runtime files as package inputs: the reference setup program branded
// (and signed) and its uninstaller, the licence in its stored encoding, the
// others as they are.
int RuntimeInputs(const ProductInstaller& request, const std::map<std::string, fs::path>& files,
                  const fs::path& signing, std::vector<PackInput>* inputs, std::string* reason) {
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
            result = SetupProgramContent(request, file.second, signing, branded.get(), reason);
            if (result != EXIT_OK) return result;
            input.source.clear();
            input.content = branded;
            PackInput uninstaller;
            bool made = false;
            result = UninstallerInput(request, file.second, signing, &uninstaller, &made, reason);
            if (result != EXIT_OK) return result;
            if (made) inputs->push_back(uninstaller);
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

// SETUP.LNG's architecture key: --arch, else the machine of the product's
// programs (its .exe and .dll files that are PE images), reported with the
// reason.
std::string ProductArchKey(const ProductInstaller& request, const std::vector<PackItem>& items) {
    std::vector<ProgramMachine> programs;
    for (const PackItem& item : items) {
        std::string name = Upper(item.longName);
        bool program = name.size() > 4 && (name.compare(name.size() - 4, 4, ".EXE") == 0 ||
                                           name.compare(name.size() - 4, 4, ".DLL") == 0);
        uint16_t machine = 0;
        // The product's entries have a path; the runtime files have none.
        if (program && name.find('\\') != std::string::npos && !item.source.empty() &&
            ReadPeMachine(item.source, &machine)) {
            programs.push_back(ProgramMachine{item.display, machine});
        }
    }
    ArchChoice choice = ChooseProductArch(request.ship.arch, programs);
    printf("architecture %s: %s\n", choice.arch.c_str(), choice.why.c_str());
    return ArchKey(choice.arch);
}

}  // namespace

namespace {

// The most bytes that volume 1 needs for the bootstrap's image and the
// runtime files (the entries stored by bare name, which the bootstrap
// extracts and which are written first): their content as it is (the
// writer stores what deflate would not shrink), a record each, a header and
// an end record. EXIT_OK when `split` holds it, else EXIT_USAGE.
int CheckFirstVolume(const std::vector<PackItem>& items, size_t image, uint64_t split, const std::string& output,
                     std::string* reason) {
    uint64_t needed = image + kHeaderFixedSize + kMaxHeaderName + 4 + kEndRecordSize;
    for (const PackItem& item : items) {
        if (item.shortName.find('\\') != std::string::npos) continue;
        std::error_code error;
        const uint64_t size =
            item.content != nullptr ? item.content->size() : fs::file_size(item.source, error);
        needed += size + kEntryFixedSize + 4 + 4 + item.shortName.size() + item.longName.size();
    }
    if (needed <= split) return EXIT_OK;
    *reason = "--split " + std::to_string(split) + ": " + output + ", the first volume, must hold the bootstrap and " +
              "the setup program with its files (" + std::to_string(needed) + " bytes): give a larger size";
    return EXIT_USAGE;
}

}  // namespace

int MakeProductInstaller(const ProductInstaller& request, WalkOptions walk, WriteOptions write,
                         std::vector<std::string>* volumes, std::string* reason) {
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

    // With --sign, what is signed is written in a private folder beside the
    // output, the installer too, which is put in place once signed.
    SigningFolder signing;
    if (!request.sign.empty()) {
        result = signing.Create(request.output, reason);
        if (result != EXIT_OK) return result;
    }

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
    result = RuntimeInputs(request, files, signing.path(), &inputs, reason);
    if (result != EXIT_OK) return result;
    // Gone before the walk, which would find it (an empty folder) when the
    // installer is written into one of the trees; made again for the installer.
    signing.Remove();
    // A language the tool does not know is offered by the name its setup
    // library gives itself.
    std::map<std::string, std::u32string> ownNames;
    for (const std::string& key : languages) {
        ownNames[key] = SetupLibraryLanguageName(PathText(runtime / ("SETUP" + key + ".DLL")));
    }
    PackInput languageFile;
    languageFile.name = "SETUP.LNG";
    // Its architecture key is added once the product's programs are known.
    auto languageText = std::make_shared<std::string>(
        LanguageFileText(languages, storedName, request.classic, codePage, ownNames) + nameKeys + shipKeys);
    languageFile.content = languageText;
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
    *languageText += ProductArchKey(request, items);
    StoreProductNamesOnce(&items);
    if (!request.sign.empty()) {
        result = signing.Create(request.output, reason);
        if (result != EXIT_OK) return result;
    }
    // The bootstrap reads volume 1 alone: what it extracts must all be there.
    write.volumeSize = request.split;
    if (request.split != 0) {
        result = CheckFirstVolume(items, image.size(), request.split, request.output, reason);
        if (result != EXIT_OK) return result;
    }
    write.prefix = &image;
    Progress progress(StandardErrorIsTerminal());
    fs::path staged = signing.path() / HostPath(request.output).filename();
    result = WritePackage(request.sign.empty() ? request.output : PathText(staged), items, write, &progress, volumes,
                          reason);
    progress.Finish();
    if (result == EXIT_OK && !request.sign.empty()) result = SignInstaller(request.sign, staged, request.output, reason);
    // The further volumes are data, not programs: unsigned, they follow the
    // signed first one out of the private folder, under the output's names.
    for (size_t n = 1; result == EXIT_OK && n < volumes->size(); n++) {
        char name[kMaxArchiveName + 1];
        if (!VolumeFileName(request.output.c_str(), static_cast<uint32_t>(n + 1), name, sizeof name) ||
            !ReplaceFileName((*volumes)[n].c_str(), name)) {
            *reason = request.output + ": cannot put volume " + std::to_string(n + 1) + " in place: " + strerror(errno);
            result = EXIT_OUTPUT;
        } else {
            (*volumes)[n] = name;
        }
    }
    if (result == EXIT_OK && !volumes->empty()) (*volumes)[0] = request.output;
    return result;
}
