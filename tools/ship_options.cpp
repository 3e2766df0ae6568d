// The shipping options: their command-line form, their checks, their keys
// in SETUP.LNG and the manifest's execution level.
#include "ship_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "code_page.h"
#include "entry_path.h"
#include "exit_codes.h"
#include "pe_resource.h"
#include "pe_resource_writer.h"
#include "tool_platform.h"

// Written as the License key's value in SETUP.LNG whenever --license is given.
const char kLicenseEntry[] = "LICENSE.TXT";

namespace {

// The resource type and id under which SetExecutionLevel looks for manifest blocks.
const uint16_t kManifestType = 24;
const uint16_t kManifestId = 1;
// Both level texts are padded with blanks to one length, so SetExecutionLevel can overwrite one
// with the other in place without moving any byte of the manifest or of the image after it.
const char kInvoker[] = "level=\"asInvoker\"            ";
const char kAdministrator[] = "level=\"requireAdministrator\" ";
// An edit that changes either text's length breaks the build instead of the in-place swap.
static_assert(sizeof kInvoker == sizeof kAdministrator, "the manifest keeps its size");

// One line in code page 1252.
// A text as SETUP.LNG stores the setup program's values: UTF-8 (the file
// says so with TextEncoding=UTF-8), whatever the names' code page.
bool StoredText(const std::string& option, const std::string& text, std::string* stored, std::string* reason) {
    std::u32string decoded;
    // A CR or LF is refused because each value becomes one KEY=value line ending in CRLF, and a
    // line break would start a new key; text HostTextToUnicode cannot decode gets the same reason.
    if (text.find_first_of("\r\n") != std::string::npos || !HostTextToUnicode(text, &decoded)) {
        *reason = option + " " + text + ": must be one line of text";
        return false;
    }
    *stored = EncodeUtf8(decoded);
    return true;
}

// Turns every '/' into '\\' in the copy taken by value, so paths given either way compare alike
// and are stored with Windows separators.
std::string Backslashes(std::string path) {
    for (char& c : path) c = c == '/' ? '\\' : c;
    return path;
}

// A path below the install folder, as an entry's name would be taken, with
// nothing dropped on the way (no drive, root or "." part).
bool RelativeProgram(const std::string& path) {
    std::string relative, ignored;
    // An empty path, any ':' and a leading separator are refused before EntryRelativePath is
    // asked.
    if (path.empty() || path.find(':') != std::string::npos || path[0] == '\\' || path[0] == '/') return false;
    // The path must come back from EntryRelativePath unchanged up to separators, so any part it
    // would drop or rewrite makes the two strings differ and the path is refused.
    return EntryRelativePath(path, &relative, &ignored) && Backslashes(relative) == Backslashes(path);
}

// A name a file or folder may have: one part, no character Windows
// refuses in a name, no '.' or blank at its end, no device name.
bool IsPlainName(const std::string& name) {
    // RelativeProgram refuses an empty name first, so name.back() always has a character to read;
    // excluding '\\' and '/' keeps the name to a single part.
    return RelativeProgram(name) && name.find_first_of("\\/:*?\"<>|") == std::string::npos && name.back() != '.' &&
           name.back() != ' ';
}

// 'FILE ARGS' of --prerequisite: FILE "quoted" when it holds a blank.
bool SplitPrerequisite(const std::string& given, std::string* file, std::string* arguments) {
    // Unquoted, FILE runs to the first blank, or to the end when there is none: 'setup.exe /q'
    // gives file 'setup.exe' and arguments '/q', and 'setup.exe' alone gives empty arguments.
    size_t end = given.find(' ');
    if (!given.empty() && given[0] == '"') {
        end = given.find('"', 1);
        // Quoted, the closing quote must end the text or be followed by a blank. '"my app.exe" /q'
        // has its closing quote at index 11, giving file 'my app.exe'; end then moves to the blank
        // at 12 and the arguments are '/q'. A missing closing quote, or text glued to it, is
        // refused.
        if (end == std::string::npos || (end + 1 < given.size() && given[end + 1] != ' ')) return false;
        *file = given.substr(1, end - 1);
        end++;
    } else {
        *file = given.substr(0, end);
    }
    *arguments = end < given.size() ? given.substr(end + 1) : std::string();
    return true;
}

// One to four numbers below 65536, then an optional pre-release: '-' and
// dot-separated identifiers of [0-9A-Za-z-] ("1.0.0-beta1", "2.1-rc.2").
bool IsVersion(const std::string& text) {
    // The number part is everything before the first '-': '1.0.0-beta1' splits into '1.0.0' and
    // 'beta1'.
    size_t dash = text.find('-');
    std::string numbers = text.substr(0, dash);
    size_t parts = 0, start = 0;
    for (;;) {
        size_t dot = numbers.find('.', start);
        std::string part = numbers.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        // Each part must be 1 to 5 decimal digits. The tests short-circuit, so std::stoul only
        // ever sees at most five digits and can neither throw nor overflow. '65536' and '1..2'
        // fail here, and so does an empty text, whose only part is empty.
        if (part.empty() || part.size() > 5 || part.find_first_not_of("0123456789") != std::string::npos ||
            std::stoul(part) > 65535) {
            return false;
        }
        parts++;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    // Parts are counted through the whole loop, so '1.2.3.4.5' gets past the loop and fails only
    // here.
    if (parts > 4) return false;
    if (dash == std::string::npos) return true;
    const char* kIdentifier = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-";
    std::string identifiers = text.substr(dash + 1);
    // The pre-release text is capped at 64 bytes. Each dot-separated identifier must then be
    // non-empty and drawn from kIdentifier, so '1.0-' and '1.0-rc..2' are refused.
    if (identifiers.size() > 64) return false;
    for (start = 0;;) {
        size_t dot = identifiers.find('.', start);
        std::string identifier = identifiers.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (identifier.empty() || identifier.find_first_not_of(kIdentifier) != std::string::npos) return false;
        if (dot == std::string::npos) return true;
        start = dot + 1;
    }
}

// The product's links for its Add/Remove Programs entry.
bool AddLinkKeys(const ShipOptions& options, std::string* text, std::string* reason) {
    // One table of option name, value and SETUP.LNG key, so both links pass the same check and are
    // written in this order.
    const struct {
        const char* option;
        const std::string* value;
        const char* key;
    } kLinks[] = {{"--url", &options.url, "URLInfoAbout"}, {"--help-url", &options.helpUrl, "HelpLink"}};
    for (const auto& link : kLinks) {
        std::string stored;
        // An empty value writes no key at all.
        if (link.value->empty()) continue;
        if (!StoredText(link.option, *link.value, &stored, reason)) return false;
        *text += std::string(link.key) + "=" + stored + "\r\n";
    }
    return true;
}

}  // namespace

// Registers the shipping options on the given CLI11 app; each option writes straight into its
// ShipOptions field. Only --scope and --arch are checked while parsing; ShipLanguageKeys and the
// branding functions check the rest later.
void AddShipOptions(CLI::App* installer, ShipOptions* options) {
    // CLI11 rejects any scope other than the two listed, and the help shows the field's value at
    // registration as the default.
    installer->add_option("--scope", options->scope,
                          "machine: for all users, asks for administrator rights, installs below the program "
                          "folder; user: for the user alone, no rights, below %LOCALAPPDATA%\\Programs (with --tree)")
        ->check(CLI::IsMember({"machine", "user"}))
        ->capture_default_str();
    installer->add_option("--publisher", options->publisher, "The publisher, shown in Add/Remove Programs");
    installer->add_option("--id", options->id,
                          "The product's identity, the same for each of its versions: an install finds the "
                          "earlier one by it (default: \"PUBLISHER\\NAME\", or NAME without --publisher)");
    installer->add_option("--product-version", options->productVersion,
                          "The product's version X.Y.Z, or X.Y.Z-PRERELEASE (1.0.0-beta1, 2.1-rc.2), shown in Add/Remove "
                          "Programs as given");
    // allow_extra_args(false) makes each occurrence take exactly one value, so several shortcuts
    // need the option repeated and a following argument is not swallowed; the other list options
    // below do the same.
    installer->add_option("--shortcut", options->shortcuts,
                          "'RELATIVE\\PATH.exe=Name': a Start menu shortcut to a program of the product; repeat "
                          "for several")
        ->allow_extra_args(false);
    installer->add_flag("--desktop-shortcut", options->desktopShortcut,
                        "The first --shortcut on the desktop as well");
    installer->add_option("--license", options->license,
                          "A text file, UTF-8 or UTF-16 with its byte-order mark: a page the user must accept (a silent "
                          "install takes it as accepted)");
    installer->add_option("--icon", options->icon, "FILE.ico: the installer's icon and the setup program's");
    installer->add_option("--wizard-image", options->wizardImage,
                          "FILE.bmp: the picture beside the wizard's pages, 164x314 pixels (246x471 drawn for 144 dots "
                          "per inch), in place of the generic one");
    installer->add_option("--url", options->url, "URL: the product's web page, in Add/Remove Programs");
    installer->add_option("--help-url", options->helpUrl, "URL: where the product's help is, in Add/Remove Programs");
    installer->add_option("--path", options->paths,
                          "RELATIVE\\FOLDER: appended to the scope's PATH (the machine's or the user's), taken out "
                          "again by the uninstaller; repeat for several")
        ->allow_extra_args(false);
    installer->add_option("--associate", options->associations,
                          "'.ext=ProgID=Description=RELATIVE\\PATH.exe': opens files of the type with a program of "
                          "the product (an extension another program has is left to it); repeat for several")
        ->allow_extra_args(false);
    // CLI11 rejects any other processor name at parse time; an empty field means none was given.
    installer->add_option("--arch", options->arch,
                          "x86|x64|arm64: the processor the product's programs are for; x64 and arm64 install into "
                          "the 64-bit program folder and registry of a 64-bit Windows, and are refused where they "
                          "cannot run (default: that of the product's .exe and .dll files when they agree, else x86)")
        ->check(CLI::IsMember({"x86", "x64", "arm64"}));
    installer->add_option("--start-menu-folder", options->startMenuFolder,
                          "NAME: the --shortcut shortcuts go into this folder of the Start menu's Programs, made by "
                          "the install and removed by the uninstaller once empty");
    installer->add_option("--prerequisite", options->prerequisites,
                          "'RELATIVE\\FILE.exe ARGUMENTS': a program of the product (a runtime's installer) run "
                          "with ARGUMENTS before the product's files are written; exit code 0 or 1638 goes on, 3010 "
                          "or 1641 goes on and asks for a restart, any other stops the install; repeat for several, "
                          "run in order")
        ->allow_extra_args(false);
    installer->add_option("--keep", options->keep,
                          "'PATTERN': the product's settings files (relative to the install folder, with ? and *; a "
                          "bare pattern matches by file name): once the user changed one, an upgrade leaves it and "
                          "the uninstaller keeps it; repeat for several")
        ->allow_extra_args(false);
    installer->add_option("--run", options->run,
                          "RELATIVE\\PATH.exe: a \"Start\" box on the finish page (never in a silent install)");
}

// Gives SETUP.LNG the name in UTF-8, after the TextEncoding key that tells the setup program how
// to read the values. It fails, with the reason set, when the name is not one decodable line.
bool ShipNameKeys(const std::string& name, std::string* keys, std::string* reason) {
    std::string stored;
    if (!StoredText("--name", name, &stored, reason)) return false;
    *keys = "TextEncoding=UTF-8\r\nProductNameUtf8=" + stored + "\r\n";
    return true;
}

// Checks every shipping option and builds its SETUP.LNG keys, each as KEY=value ending in CRLF.
// The first bad option stops the build with *reason set; *keys is assigned only at the very end,
// so it stays untouched on failure.
bool ShipLanguageKeys(const ShipOptions& options, std::string* keys, std::string* reason) {
    // Machine scope is the setup program's default.
    std::string text = options.scope == "machine" ? "" : "Scope=" + options.scope + "\r\n";
    std::string stored;
    // Without --id the setup program derives the identity from the name
    // and publisher: installers made before the option existed get the
    // same one.
    if (!options.id.empty()) {
        if (!StoredText("--id", options.id, &stored, reason)) return false;
        // The check runs on the stored UTF-8, so the 200 limit counts bytes, not characters; a
        // value of only blanks and tabs is refused as well.
        if (stored.find_first_not_of(" \t") == std::string::npos || stored.size() > 200) {
            *reason = "--id " + options.id + ": give 1 to 200 characters";
            return false;
        }
        text += "ProductId=" + stored + "\r\n";
    }
    if (!options.publisher.empty()) {
        if (!StoredText("--publisher", options.publisher, &stored, reason)) return false;
        text += "Publisher=" + stored + "\r\n";
    }
    if (!options.productVersion.empty()) {
        if (!IsVersion(options.productVersion)) {
            *reason = "--product-version " + options.productVersion + ": one to four numbers below 65536, as 1.2.3, and an optional pre-release, as 1.2.3-beta.1";
            return false;
        }
        // The version is written as given, without StoredText, because IsVersion admits only ASCII
        // digits, letters, '.' and '-'.
        text += "ProductVersion=" + options.productVersion + "\r\n";
    }
    // Numbered keys count from 1 within each list, in the order the options were given; the
    // counter is reset before every list.
    int number = 0;
    for (const std::string& shortcut : options.shortcuts) {
        // The name is whatever follows the last '=', so a target path may hold '=' but a name may
        // not; without any '=' the target is empty and refused.
        size_t equals = shortcut.rfind('=');
        std::string target = Backslashes(shortcut.substr(0, equals == std::string::npos ? 0 : equals));
        std::string name = equals == std::string::npos ? std::string() : shortcut.substr(equals + 1);
        if (!RelativeProgram(target) || !IsPlainName(name)) {
            *reason = "--shortcut " + shortcut +
                      ": give RELATIVE\\PATH.exe=Name, the path below the install folder, the name one a file "
                      "may have";
            return false;
        }
        if (!StoredText("--shortcut", shortcut, &stored, reason)) return false;
        // The whole value is stored and then split again at its last '=' (UTF-8 keeps '=' as one
        // byte), so only the target gets backslashes: 'bin/app.exe=My App' becomes
        // 'Shortcut1=bin\\app.exe=My App'.
        text += "Shortcut" + std::to_string(++number) + "=" + Backslashes(stored.substr(0, stored.rfind('='))) +
                stored.substr(stored.rfind('=')) + "\r\n";
    }
    // The desktop shortcut is the first --shortcut, so at least one must be given.
    if (options.desktopShortcut) {
        if (options.shortcuts.empty()) {
            *reason = "--desktop-shortcut: name the program with --shortcut";
            return false;
        }
        text += "DesktopShortcut=1\r\n";
    }
    if (!options.license.empty()) text += std::string("License=") + kLicenseEntry + "\r\n";
    if (!options.run.empty()) {
        // The check runs on the backslashed path, but the key is written from the text as given,
        // with backslashes put in after StoredText.
        if (!RelativeProgram(Backslashes(options.run))) {
            *reason = "--run " + options.run + ": a path below the install folder, as bin\\app.exe";
            return false;
        }
        if (!StoredText("--run", options.run, &stored, reason)) return false;
        text += "Run=" + Backslashes(stored) + "\r\n";
    }
    number = 0;
    for (const std::string& path : options.paths) {
        if (!RelativeProgram(Backslashes(path))) {
            *reason = "--path " + path + ": a folder below the install folder, as bin";
            return false;
        }
        if (!StoredText("--path", path, &stored, reason)) return false;
        text += "Path" + std::to_string(++number) + "=" + Backslashes(stored) + "\r\n";
    }
    number = 0;
    for (const std::string& pattern : options.keep) {
        std::string plain = Backslashes(pattern);
        // Wildcards become 'x' only for the path check, so '*.ini' is tested as 'x.ini'; the
        // stored pattern keeps its '*' and '?'.
        for (char& c : plain) c = c == '*' || c == '?' ? 'x' : c;
        if (!RelativeProgram(plain)) {
            *reason = "--keep " + pattern + ": a pattern below the install folder, as *.ini or conf\\user.cfg";
            return false;
        }
        if (!StoredText("--keep", pattern, &stored, reason)) return false;
        text += "Keep" + std::to_string(++number) + "=" + Backslashes(stored) + "\r\n";
    }
    number = 0;
    for (const std::string& type : options.associations) {
        // The first three '=' split the value, and everything after the third is the program. For
        // '.txt=My.Text=Text file=bin/edit.exe' that gives '.txt', 'My.Text', 'Text file' and
        // 'bin\\edit.exe'. A missing '=' leaves the later fields empty, so the check below fails.
        size_t first = type.find('='), second = type.find('=', first + 1);
        size_t third = second == std::string::npos ? second : type.find('=', second + 1);
        auto only = [](const std::string& text, const char* more) {
            std::string allowed = std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-") + more;
            return !text.empty() && text.find_first_not_of(allowed) == std::string::npos;
        };
        std::string extension = first == std::string::npos ? "" : type.substr(0, first);
        std::string progId = second == std::string::npos ? "" : type.substr(first + 1, second - first - 1);
        std::string description = third == std::string::npos ? "" : type.substr(second + 1, third - second - 1);
        std::string program = third == std::string::npos ? "" : Backslashes(type.substr(third + 1));
        // The extension needs '.' plus at least one more allowed character. The ProgID may also
        // hold dots, but not dots alone. The description only has to be non-empty.
        if (extension.size() < 2 || extension[0] != '.' || !only(extension.substr(1), "") || !only(progId, ".") ||
            progId.find_first_not_of('.') == std::string::npos || description.empty() || !RelativeProgram(program)) {
            *reason = "--associate " + type +
                      ": give .ext=ProgID=Description=RELATIVE\\PATH.exe, the extension and ProgID of letters, "
                      "digits, '_', '-' (and '.' in the ProgID), the program below the install folder";
            return false;
        }
        if (!StoredText("--associate", type, &stored, reason)) return false;
        // The three '=' are found again in the stored UTF-8; the check above guarantees they
        // exist. Only the program after them gets backslashes, so a '/' in the description is
        // kept.
        size_t storedThird = stored.find('=', stored.find('=', stored.find('=') + 1) + 1);
        text += "Associate" + std::to_string(++number) + "=" + stored.substr(0, storedThird + 1) +
                Backslashes(stored.substr(storedThird + 1)) + "\r\n";
    }
    if (!options.startMenuFolder.empty()) {
        // The folder only receives the --shortcut shortcuts, so giving it without any shortcut is
        // refused.
        if (!IsPlainName(options.startMenuFolder) || options.shortcuts.empty()) {
            *reason = "--start-menu-folder " + options.startMenuFolder +
                      ": give a name a folder may have (no \\, /, .., device name), and the shortcuts with "
                      "--shortcut";
            return false;
        }
        if (!StoredText("--start-menu-folder", options.startMenuFolder, &stored, reason)) return false;
        text += "StartMenuFolder=" + stored + "\r\n";
    }
    number = 0;
    for (const std::string& prerequisite : options.prerequisites) {
        std::string file, arguments;
        // The file must lie below the install folder; the arguments are checked only by
        // StoredText.
        if (!SplitPrerequisite(prerequisite, &file, &arguments) || !RelativeProgram(Backslashes(file))) {
            *reason = "--prerequisite " + prerequisite +
                      ": give 'RELATIVE\\FILE.exe ARGUMENTS', the file below the install folder (\"quoted\" when "
                      "its path holds a blank)";
            return false;
        }
        std::string storedArguments;
        if (!StoredText("--prerequisite", file, &stored, reason) ||
            !StoredText("--prerequisite", arguments, &storedArguments, reason)) {
            return false;
        }
        // File and arguments are stored apart and joined by '|': '"my app.exe" /q' becomes
        // 'Prerequisite1=my app.exe|/q'.
        text += "Prerequisite" + std::to_string(++number) + "=" + Backslashes(stored) + "|" + storedArguments + "\r\n";
    }
    // The link keys come last and are only reached once every other option has passed.
    if (!AddLinkKeys(options, &text, reason)) return false;
    *keys = text;
    return true;
}

// Returns the name of the first option whose value holds an ASCII control byte (below 0x20, or
// 0x7F), or an empty string when none does. Bytes from 0x80 up pass, so UTF-8 text is never
// flagged.
std::string OptionWithControlCharacter(const std::string& name, const ShipOptions& options) {
    auto control = [](const std::string& text) {
        return std::any_of(text.begin(), text.end(), [](char c) {
            unsigned char byte = static_cast<unsigned char>(c);
            return byte < 0x20 || byte == 0x7F;
        });
    };
    const std::pair<const char*, const std::string*> kValues[] = {
        {"--name", &name},
        {"--id", &options.id},
        {"--publisher", &options.publisher},
        {"--product-version", &options.productVersion},
        {"--url", &options.url},
        {"--help-url", &options.helpUrl},
        {"--start-menu-folder", &options.startMenuFolder},
    };
    // The order of this table, then of the lists below, decides which option is named when several
    // hold control bytes.
    for (const auto& value : kValues) {
        if (control(*value.second)) return value.first;
    }
    for (const std::string& shortcut : options.shortcuts) {
        if (control(shortcut)) return "--shortcut";
    }
    for (const std::string& path : options.paths) {
        if (control(path)) return "--path";
    }
    for (const std::string& type : options.associations) {
        if (control(type)) return "--associate";
    }
    for (const std::string& prerequisite : options.prerequisites) {
        if (control(prerequisite)) return "--prerequisite";
    }
    for (const std::string& pattern : options.keep) {
        if (control(pattern)) return "--keep";
    }
    return std::string();
}

namespace {

// The whole file, or false when it holds more than `most` bytes.
bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* reason, size_t most = SIZE_MAX) {
    // When the open fails, *bytes is left as it was.
    FILE* in = OpenInputFile(HostPath(path));
    if (in == nullptr) {
        *reason = path + ": cannot open";
        return false;
    }
    uint8_t buffer[65536];
    size_t got;
    bytes->clear();
    // The size test runs before each chunk is kept, so reading stops once the data has passed
    // `most`, holding at most one 64 KiB chunk beyond it. The check after the loop then reports
    // the file as too large. With the default SIZE_MAX it never trips.
    while ((got = fread(buffer, 1, sizeof buffer, in)) > 0 && bytes->size() <= most)
        bytes->insert(bytes->end(), buffer, buffer + got);
    bool failed = ferror(in) != 0;
    fclose(in);
    // A read error returns false with the bytes read so far, and the size message is not given.
    if (failed) *reason = path + ": read error";
    if (!failed && bytes->size() > most) {
        *reason = path + ": more than " + std::to_string(most >> 20) + " MiB";
        return false;
    }
    return !failed;
}

// Decodes UTF-16 into code points, starting at byte 2 so the byte-order mark is skipped. Returns
// nullptr on success, or the message for the first fault.
const char* Utf16Text(const std::vector<uint8_t>& bytes, bool bigEndian, std::u32string* text) {
    if (bytes.size() % 2 != 0) return "UTF-16 of an odd number of bytes";
    text->clear();
    auto Unit = [&](size_t at) -> uint32_t {
        // One 16-bit unit in the chosen byte order; the bytes FE FF read big-endian give 0xFEFF.
        return bigEndian ? (bytes[at] << 8 | bytes[at + 1]) : (bytes[at] | bytes[at + 1] << 8);
    };
    for (size_t at = 2; at < bytes.size(); at += 2) {
        uint32_t unit = Unit(at);
        // A low surrogate with no high one before it is refused.
        if (unit >= 0xDC00 && unit <= 0xDFFF) return "UTF-16 with an unpaired surrogate";
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            uint32_t low = at + 2 < bytes.size() ? Unit(at + 2) : 0;
            if (low < 0xDC00 || low > 0xDFFF) return "UTF-16 with an unpaired surrogate";
            // A high surrogate must be followed by a low one, and the two make one code point:
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. At the end of the text,
            // the missing low unit reads as 0 and fails.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            at += 2;
        }
        text->push_back(static_cast<char32_t>(unit));
    }
    return nullptr;
}

}  // namespace

bool StoredLicenseText(const std::vector<uint8_t>& bytes, std::string* stored, std::string* reason) {
    std::u32string text;
    const char* fault = nullptr;
    // The first bytes choose the encoding: FF FE is little-endian UTF-16 and FE FF big-endian.
    // Anything else must be UTF-8, with its EF BB BF mark skipped when present.
    if (bytes.size() >= 2 && (bytes[0] == 0xFF && bytes[1] == 0xFE)) {
        fault = Utf16Text(bytes, false, &text);
    } else if (bytes.size() >= 2 && (bytes[0] == 0xFE && bytes[1] == 0xFF)) {
        fault = Utf16Text(bytes, true, &text);
    } else {
        bool mark = bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF;
        if (!DecodeUtf8(std::string(bytes.begin() + (mark ? 3 : 0), bytes.end()), &text)) {
            fault = mark ? "not valid UTF-8 after its UTF-8 byte-order mark"
                         : "neither UTF-8 nor UTF-16 with a byte-order mark (save it as UTF-8)";
        }
    }
    if (fault != nullptr) {
        *reason = fault;
        return false;
    }
    // The reported position is 1-based and counts decoded characters, not bytes.
    size_t nul = text.find(U'\0');
    if (nul != std::u32string::npos) {
        *reason = "a NUL character (character " + std::to_string(nul + 1) + "): not a text file";
        return false;
    }
    // A file holding only a byte-order mark decodes to nothing and is refused here.
    if (text.empty()) {
        *reason = "no text";
        return false;
    }
    *stored = EncodeUtf8(text);
    // The limit applies to the UTF-8 bytes after conversion, not to the file, so a UTF-16 file
    // above 1 MiB passes when its text shrinks enough.
    const size_t kMost = 1u << 20;  // the setup program reads no more
    if (stored->size() > kMost) {
        *reason = "more than 1 MiB of text";
        return false;
    }
    return true;
}

// Any fault gives EXIT_INPUT and a reason beginning '--license'. ReadFile's reason already names
// the path and the text check's does not, so the path is added only for the latter.
int ReadLicenseFile(const std::string& path, std::string* stored, std::string* reason) {
    std::vector<uint8_t> bytes;
    if (!ReadFile(path, &bytes, reason)) {
        *reason = "--license " + *reason;
        return EXIT_INPUT;
    }
    if (!StoredLicenseText(bytes, stored, reason)) {
        *reason = "--license " + path + ": " + *reason;
        return EXIT_INPUT;
    }
    return EXIT_OK;
}

namespace {

// The version record and icon of `image` replaced. EXIT_OK or an exit code.
int PutBrand(std::vector<uint8_t>* image, const ShipOptions& options, const Brand& brand, std::string* reason) {
    // 0x409 tags the new version and icon resources as US English.
    const uint32_t kEnglish = 0x409;
    std::vector<ResourceData> resources, icons;
    if (!ReadResources(*image, &resources, reason)) return EXIT_EXECUTABLE;
    // Without --icon no icon resources are made, and the image keeps its own icons.
    if (!options.icon.empty()) {
        std::vector<uint8_t> ico;
        if (!ReadFile(options.icon, &ico, reason)) return EXIT_INPUT;
        if (!MakeIconResources(ico, 1, kEnglish, &icons, reason)) {
            *reason = "--icon " + options.icon + ": " + *reason;
            return EXIT_INPUT;
        }
    }
    VersionTexts texts;
    texts.companyName = options.publisher;
    texts.productName = brand.product;
    texts.fileDescription = brand.product + " Setup";
    texts.version = options.productVersion;
    texts.originalFilename = brand.fileName;
    ResourceData version{kVersionType, 1, kEnglish, {}};
    // A version record that cannot be built from these texts is reported as a usage error, since
    // the texts come from the options and the brand.
    if (!MakeVersionRecord(texts, &version.bytes, reason)) return EXIT_USAGE;
    // Every existing version record is removed, and icon and icon-group resources are removed only
    // when new icons exist, so no old entry of a replaced type is left beside the new one.
    resources.erase(std::remove_if(resources.begin(), resources.end(),
                                   [&](const ResourceData& resource) {
                                       return resource.type == kVersionType ||
                                              (!icons.empty() && (resource.type == kIconType ||
                                                                  resource.type == kGroupIconType));
                                   }),
                    resources.end());
    resources.push_back(version);
    resources.insert(resources.end(), icons.begin(), icons.end());
    // Faults reading or writing the image's resources give EXIT_EXECUTABLE; faults in the icon
    // file give EXIT_INPUT.
    return WriteResources(image, resources, reason) ? EXIT_OK : EXIT_EXECUTABLE;
}

}  // namespace

int PrepareBootstrap(std::vector<uint8_t>* image, const std::string& name, const ShipOptions& options,
                     const Brand& brand, std::string* reason) {
    // The manifest level is set first: requireAdministrator for machine scope, asInvoker
    // otherwise. A fault there stops before any branding.
    if (!SetExecutionLevel(image, options.scope == "machine", reason)) {
        *reason = name + ": " + *reason;
        return EXIT_EXECUTABLE;
    }
    int result = PutBrand(image, options, brand, reason);
    // Only image faults get the name prefix; icon faults keep their own '--icon' prefix.
    if (result == EXIT_EXECUTABLE) *reason = name + ": " + *reason;
    return result;
}

int BrandProgram(const std::string& path, const ShipOptions& options, const Brand& brand, std::string* content,
                 std::string* reason) {
    std::vector<uint8_t> image;
    // Files without the 'MZ' signature are copied byte for byte. Others are branded like the
    // bootstrap, but with no change to their execution level.
    if (!ReadFile(path, &image, reason)) return EXIT_INPUT;
    // A runtime folder for tests may hold a stand-in that is no program.
    if (image.size() >= 2 && image[0] == 'M' && image[1] == 'Z') {
        int result = PutBrand(&image, options, brand, reason);
        if (result != EXIT_OK) {
            // A runtime program that cannot be read as one is a bad input,
            // not the bootstrap.
            if (result == EXIT_EXECUTABLE) {
                *reason = path + ": " + *reason;
                result = EXIT_INPUT;
            }
            return result;
        }
    }
    content->assign(image.begin(), image.end());
    return EXIT_OK;
}

// Overwrites one padded level text with the other in place, so the manifest's size and every
// offset after it stay as they were. The length leaves out the terminating NUL.
bool SetExecutionLevel(std::vector<uint8_t>* image, bool administrator, std::string* reason) {
    std::vector<ResourceBlock> blocks;
    if (!FindResourceBlocks(*image, kManifestType, kManifestId, &blocks, reason)) return false;
    if (blocks.empty()) return true;  // no manifest: a bootstrap of the caller's own, left as it is
    const char* from = administrator ? kInvoker : kAdministrator;
    const char* to = administrator ? kAdministrator : kInvoker;
    size_t length = sizeof kInvoker - 1;
    // In the first block that holds the old text, only its first occurrence is changed, and the PE
    // checksum is renewed to match. A manifest holding neither text is refused.
    for (const ResourceBlock& block : blocks) {
        uint8_t* begin = image->data() + block.fileOffset;
        uint8_t* end = begin + block.size;
        uint8_t* found = std::search(begin, end, from, from + length);
        if (found != end) {
            memcpy(found, to, length);
            RenewPeChecksum(image);
            return true;
        }
        // The block is already at the requested level, so this succeeds with the image and its
        // checksum untouched.
        if (std::search(begin, end, to, to + length) != end) return true;
    }
    *reason = std::string("the manifest has no execution level that can be set to ") +
              (administrator ? "requireAdministrator (--scope machine)" : "asInvoker (--scope user)");
    return false;
}

namespace {

// Little-endian reads with no bounds check: callers make sure the bytes up to at+3 (or at+1)
// exist. The top byte is widened to uint32_t first, so shifting it by 24 never lands in an int's
// sign bit.
uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

uint16_t Le16(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::string Size(uint64_t width, uint64_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

}  // namespace

// Checks a BMP file for use as the wizard picture. On success, *dib gets the picture without its
// 14-byte file header: the info header, any masks and colour table, then the pixel rows. Each
// refusal sets *reason and returns false through the comma operator.
bool CheckWizardImage(const std::vector<uint8_t>& bytes, std::vector<uint8_t>* dib, std::string* reason) {
    auto starts = [&](const char* magic) {
        size_t n = strlen(magic);
        return bytes.size() >= n && memcmp(bytes.data(), magic, n) == 0;
    };
    // PNG, GIF and JPEG files are recognised by their signatures only to give a more useful
    // message.
    if (starts("\x89PNG")) return *reason = "a PNG picture: save it as a BMP (24-bit)", false;
    if (starts("GIF8") || starts("\xFF\xD8\xFF")) return *reason = "a GIF or JPEG picture: save it as a BMP (24-bit)", false;
    if (!starts("BM")) return *reason = "not a BMP picture", false;
    const size_t kFileHeader = 14;
    // Four bytes past the file header are needed to read the info header's size.
    if (bytes.size() < kFileHeader + 4) return *reason = "truncated: " + std::to_string(bytes.size()) + " bytes", false;
    uint32_t headerSize = Le32(bytes, kFileHeader);
    // Only these Windows info-header sizes are accepted. Even the smallest, 40, together with the
    // length check below, covers every field read here, up to byte 50.
    if (headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 && headerSize != 124)
        return *reason = "a BMP header of " + std::to_string(headerSize) + " bytes (an OS/2 or unknown kind): save it as a Windows BMP", false;
    if (bytes.size() < kFileHeader + headerSize)
        return *reason = "truncated: " + std::to_string(bytes.size()) + " bytes, its header ends at " +
                         std::to_string(kFileHeader + headerSize), false;
    int32_t width = static_cast<int32_t>(Le32(bytes, 18));
    int32_t height = static_cast<int32_t>(Le32(bytes, 22));
    uint16_t planes = Le16(bytes, 26), bits = Le16(bytes, 28);
    uint32_t compression = Le32(bytes, 30), colours = Le32(bytes, 46);
    if (planes != 1) return *reason = "not a valid BMP (" + std::to_string(planes) + " planes)", false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return *reason = "not a valid BMP (" + std::to_string(bits) + " bits per pixel)", false;
    // RLE compression gets its own message; otherwise only uncompressed data, or bit-field masks
    // (3) at 16 or 32 bits, are taken.
    if (compression == 1 || compression == 2) return *reason = "RLE-compressed: save it uncompressed", false;
    if (compression != 0 && !(compression == 3 && (bits == 16 || bits == 32)))
        return *reason = "compressed (method " + std::to_string(compression) + "): save it as an uncompressed BMP", false;
    // A negative height is a top-down bitmap; the most negative has no
    // positive twin.
    if (width <= 0 || height == 0 || height == INT32_MIN)
        return *reason = "no pixels (" + std::to_string(width) + "x" + std::to_string(height) + ")", false;
    // h is the absolute height, so a top-down picture is measured like a bottom-up one.
    uint64_t w = static_cast<uint32_t>(width), h = static_cast<uint64_t>(height < 0 ? -static_cast<int64_t>(height) : height);
    std::string size = Size(w, h) + " pixels";
    std::string wanted = "; the picture is " + Size(kWizardImageWidth, kWizardImageHeight) + " at 96 dots per inch, " +
                         Size(kWizardImageWidth * 3 / 2, kWizardImageHeight * 3 / 2 + 1) + " at 144";
    // Both sides must lie between half and four times kWizardImageWidth and kWizardImageHeight;
    // every message adds the wanted sizes at 96 and 144 dots per inch.
    if (w > 4 * kWizardImageWidth || h > 4 * kWizardImageHeight)
        return *reason = size + ": too large (at most " + Size(4 * kWizardImageWidth, 4 * kWizardImageHeight) + ")" + wanted, false;
    if (w < kWizardImageWidth / 2 || h < kWizardImageHeight / 2)
        return *reason = size + ": too small (at least " + Size(kWizardImageWidth / 2, kWizardImageHeight / 2) + ")" + wanted, false;
    // The shape test uses integers only: 5w < 2h is too narrow and 3w > 2h too wide. 164x314
    // passes, since 820 >= 628 and 492 <= 628.
    if (5 * w < 2 * h || 3 * w > 2 * h)
        return *reason = size + ": the wrong shape (its width must be 2/5 to 2/3 of its height)" + wanted, false;
    // A colour count of 0 means the full 2^bits table up to 8 bits and no table above that; 8 bits
    // with 0 colours gives 256 entries of 4 bytes.
    uint64_t palette = colours != 0 ? colours : bits <= 8 ? 1u << bits : 0;
    if (bits <= 8 && palette > (1u << bits))
        return *reason = "not a valid BMP (" + std::to_string(colours) + " colours for " + std::to_string(bits) + " bits)", false;
    if (bits > 8 && palette > 256) return *reason = "not a valid BMP (" + std::to_string(colours) + " colours)", false;
    // A 40-byte header with bit-field compression is followed by three 4-byte masks; the larger
    // headers hold their masks inside.
    uint64_t masks = headerSize == 40 && compression == 3 ? 12 : 0;
    uint64_t tables = kFileHeader + headerSize + masks + 4 * palette;
    // Each row is padded to a multiple of 4 bytes: 165 pixels at 24 bits give (3960 + 31) / 32 * 4
    // = 496 bytes, not 495. The size checks above keep w small enough that this cannot overflow.
    uint64_t stride = (w * bits + 31) / 32 * 4;
    uint64_t pixels = stride * h;
    // Offset 10 of the file header tells where the pixel rows begin.
    uint32_t offset = Le32(bytes, 10);
    if (tables > bytes.size()) return *reason = "truncated: its colour table ends at " + std::to_string(tables) + ", the file has " + std::to_string(bytes.size()) + " bytes", false;
    if (offset < tables) return *reason = "not a valid BMP (its pixels begin at " + std::to_string(offset) + ", inside its colour table)", false;
    // offset is compared with the size first, so bytes.size() - offset cannot wrap.
    if (offset > bytes.size() || pixels > bytes.size() - offset)
        return *reason = "truncated: " + size + " need " + std::to_string(pixels) + " bytes from offset " +
                         std::to_string(offset) + ", the file has " + std::to_string(bytes.size()), false;
    // Any bytes between the colour table and the pixels are dropped, so the result is one
    // contiguous packed DIB, the form a bitmap resource stores.
    dib->assign(bytes.begin() + kFileHeader, bytes.begin() + static_cast<ptrdiff_t>(tables));
    dib->insert(dib->end(), bytes.begin() + offset, bytes.begin() + static_cast<ptrdiff_t>(offset + pixels));
    return true;
}

// Checks the --wizard-image picture and writes it into the library at path as two bitmap
// resources, ids 200 and 203 in the neutral language, replacing any already there. The branded
// library is returned in *content.
int BrandPictureLibrary(const std::string& path, const ShipOptions& options, std::string* content, std::string* reason) {
    std::vector<uint8_t> picture, dib, image;
    // The largest picture allowed takes 3.3 MB at 32 bits per pixel.
    const size_t kMost = 16u << 20;
    // The picture is read with a 16 MiB cap; a file over the cap is kept only in part, which is
    // still enough for its header.
    bool whole = ReadFile(options.wizardImage, &picture, reason, kMost);
    // A failed open or read ends here; only a file that is too large goes on to the header check.
    if (!whole && picture.size() <= kMost) return *reason = "--wizard-image " + *reason, EXIT_INPUT;
    // A file too large to read whole is refused for its header's size when
    // that is wrong, which says more than the file's size.
    std::string tooLarge = *reason;
    if (!CheckWizardImage(picture, &dib, reason)) return *reason = "--wizard-image " + options.wizardImage + ": " + *reason, EXIT_INPUT;
    if (!whole) return *reason = "--wizard-image " + tooLarge, EXIT_INPUT;
    if (!ReadFile(path, &image, reason)) return EXIT_INPUT;
    const uint32_t kBitmapType = 2, kPicture = 200, kPalettePicture = 203, kNeutral = 0;
    std::vector<ResourceData> resources;
    // Faults in the library file count as bad input, with its path as prefix.
    if (!ReadResources(image, &resources, reason)) return *reason = path + ": " + *reason, EXIT_INPUT;
    resources.erase(std::remove_if(resources.begin(), resources.end(),
                                   [&](const ResourceData& resource) {
                                       return resource.type == kBitmapType &&
                                              (resource.id == kPicture || resource.id == kPalettePicture);
                                   }),
                    resources.end());
    // Both ids get the same DIB.
    resources.push_back(ResourceData{kBitmapType, kPicture, kNeutral, dib});
    resources.push_back(ResourceData{kBitmapType, kPalettePicture, kNeutral, dib});
    if (!WriteResources(&image, resources, reason)) return *reason = path + ": " + *reason, EXIT_INPUT;
    content->assign(image.begin(), image.end());
    return EXIT_OK;
}
