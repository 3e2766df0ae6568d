// The shipping options: their command-line form, their checks, their keys
// in SETUP.LNG and the manifest's execution level.
#include "ship_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstring>

#include "code_page.h"
#include "entry_path.h"
#include "exit_codes.h"
#include "pe_resource.h"
#include "tool_platform.h"

const char kLicenseEntry[] = "LICENSE.TXT";

namespace {

const uint16_t kManifestType = 24;
const uint16_t kManifestId = 1;
const char kInvoker[] = "level=\"asInvoker\"           ";
const char kAdministrator[] = "level=\"requireAdministrator\"";
static_assert(sizeof kInvoker == sizeof kAdministrator, "the manifest keeps its size");

// One line in code page 1252.
bool StoredText(const std::string& option, const std::string& text, std::string* stored, std::string* reason) {
    CodePage codePage;
    std::u32string decoded;
    if (!codePage.Load(1252, reason)) return false;
    if (text.find_first_of("\r\n") != std::string::npos || !HostTextToUnicode(text, &decoded) ||
        !codePage.Encode(decoded, stored)) {
        *reason = option + " " + text + ": must be one line of characters that code page 1252 holds";
        return false;
    }
    return true;
}

std::string Backslashes(std::string path) {
    for (char& c : path) c = c == '/' ? '\\' : c;
    return path;
}

// A path below the install folder, as an entry's name would be taken, with
// nothing dropped on the way (no drive, root or "." part).
bool RelativeProgram(const std::string& path) {
    std::string relative, ignored;
    if (path.empty() || path.find(':') != std::string::npos || path[0] == '\\' || path[0] == '/') return false;
    return EntryRelativePath(path, &relative, &ignored) && Backslashes(relative) == Backslashes(path);
}

bool IsVersion(const std::string& text) {
    size_t parts = 0, start = 0;
    for (;;) {
        size_t dot = text.find('.', start);
        std::string part = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (part.empty() || part.size() > 5 || part.find_first_not_of("0123456789") != std::string::npos ||
            std::stoul(part) > 65535) {
            return false;
        }
        parts++;
        if (dot == std::string::npos) return parts <= 4;
        start = dot + 1;
    }
}

}  // namespace

void AddShipOptions(CLI::App* installer, ShipOptions* options) {
    installer->add_option("--scope", options->scope,
                          "machine: for all users, asks for administrator rights, installs below the program "
                          "folder; user: for the user alone, no rights, below %LOCALAPPDATA%\\Programs (with --tree)")
        ->check(CLI::IsMember({"machine", "user"}))
        ->capture_default_str();
    installer->add_option("--publisher", options->publisher, "The publisher, shown in Add/Remove Programs");
    installer->add_option("--product-version", options->productVersion,
                          "The product's version X.Y.Z, shown in Add/Remove Programs");
    installer->add_option("--shortcut", options->shortcuts,
                          "'RELATIVE\\PATH.exe=Name': a Start menu shortcut to a program of the product; repeat "
                          "for several")
        ->allow_extra_args(false);
    installer->add_flag("--desktop-shortcut", options->desktopShortcut,
                        "The first --shortcut on the desktop as well");
    installer->add_option("--license", options->license,
                          "A text file: a page the user must accept (a silent install takes it as accepted)");
    installer->add_option("--run", options->run,
                          "RELATIVE\\PATH.exe: a \"Start\" box on the finish page (never in a silent install)");
}

bool ShipLanguageKeys(const ShipOptions& options, std::string* keys, std::string* reason) {
    // Machine scope is the setup program's default.
    std::string text = options.scope == "machine" ? "" : "Scope=" + options.scope + "\r\n";
    std::string stored;
    if (!options.publisher.empty()) {
        if (!StoredText("--publisher", options.publisher, &stored, reason)) return false;
        text += "Publisher=" + stored + "\r\n";
    }
    if (!options.productVersion.empty()) {
        if (!IsVersion(options.productVersion)) {
            *reason = "--product-version " + options.productVersion + ": one to four numbers below 65536, as 1.2.3";
            return false;
        }
        text += "ProductVersion=" + options.productVersion + "\r\n";
    }
    int number = 0;
    for (const std::string& shortcut : options.shortcuts) {
        size_t equals = shortcut.rfind('=');
        std::string target = Backslashes(shortcut.substr(0, equals == std::string::npos ? 0 : equals));
        std::string name = equals == std::string::npos ? std::string() : shortcut.substr(equals + 1);
        if (!RelativeProgram(target) || name.empty() || name.find_first_of("\\/:*?\"<>|") != std::string::npos ||
            name.back() == '.' || name.back() == ' ') {
            *reason = "--shortcut " + shortcut +
                      ": give RELATIVE\\PATH.exe=Name, the path below the install folder, the name one a file "
                      "may have";
            return false;
        }
        if (!StoredText("--shortcut", shortcut, &stored, reason)) return false;
        text += "Shortcut" + std::to_string(++number) + "=" + Backslashes(stored.substr(0, stored.rfind('='))) +
                stored.substr(stored.rfind('=')) + "\r\n";
    }
    if (options.desktopShortcut) {
        if (options.shortcuts.empty()) {
            *reason = "--desktop-shortcut: name the program with --shortcut";
            return false;
        }
        text += "DesktopShortcut=1\r\n";
    }
    if (!options.license.empty()) text += std::string("License=") + kLicenseEntry + "\r\n";
    if (!options.run.empty()) {
        if (!RelativeProgram(Backslashes(options.run))) {
            *reason = "--run " + options.run + ": a path below the install folder, as bin\\app.exe";
            return false;
        }
        if (!StoredText("--run", options.run, &stored, reason)) return false;
        text += "Run=" + Backslashes(stored) + "\r\n";
    }
    *keys = text;
    return true;
}

int PrepareBootstrap(const std::string& bootstrap, const ShipOptions& options, const std::string& folder,
                     std::string* prepared, std::string* reason) {
    std::vector<uint8_t> image;
    FILE* in = OpenInputFile(HostPath(bootstrap));
    if (in == nullptr) {
        *reason = bootstrap + ": cannot open";
        return EXIT_INPUT;
    }
    uint8_t buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, in)) > 0) image.insert(image.end(), buffer, buffer + got);
    bool readFailed = ferror(in) != 0;
    fclose(in);
    if (readFailed) {
        *reason = bootstrap + ": read error";
        return EXIT_INPUT;
    }
    if (!SetExecutionLevel(&image, options.scope == "machine", reason)) {
        *reason = bootstrap + ": " + *reason;
        return EXIT_EXECUTABLE;
    }
    *prepared = folder + "/qstboot.exe";
    FILE* out = fopen(PathText(HostPath(*prepared)).c_str(), "wb");
    bool written = out != nullptr && fwrite(image.data(), 1, image.size(), out) == image.size();
    if (out == nullptr || fclose(out) != 0 || !written) {
        *reason = *prepared + ": cannot be written";
        return EXIT_OUTPUT;
    }
    return EXIT_OK;
}

bool SetExecutionLevel(std::vector<uint8_t>* image, bool administrator, std::string* reason) {
    std::vector<ResourceBlock> blocks;
    if (!FindResourceBlocks(*image, kManifestType, kManifestId, &blocks, reason)) return false;
    if (blocks.empty()) return true;  // no manifest: a bootstrap of the caller's own, left as it is
    const char* from = administrator ? kInvoker : kAdministrator;
    const char* to = administrator ? kAdministrator : kInvoker;
    size_t length = sizeof kInvoker - 1;
    for (const ResourceBlock& block : blocks) {
        uint8_t* begin = image->data() + block.fileOffset;
        uint8_t* end = begin + block.size;
        uint8_t* found = std::search(begin, end, from, from + length);
        if (found != end) {
            memcpy(found, to, length);
            RenewPeChecksum(image);
            return true;
        }
        if (std::search(begin, end, to, to + length) != end) return true;
    }
    *reason = std::string("the manifest has no execution level that can be set to ") +
              (administrator ? "requireAdministrator (--scope machine)" : "asInvoker (--scope user)");
    return false;
}
