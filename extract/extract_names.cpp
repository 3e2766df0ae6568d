// The one table of name rules, the case-blind key of a name in its code
// page, the clash check of a tree, volume file names and result texts.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "extract/extract.h"
#include "extract_platform.h"

namespace extract {

namespace {

// Counted in bytes, as TooLong measures size().
constexpr size_t kMaxComponent = 255;

// Windows takes the part before the first dot, without the blanks that
// end it, as the device's name. Compared in a small buffer: every name of
// a tree and of an uninstall's record comes here.
bool IsDeviceName(const std::string& component) {
    // Every device's name begins with one of these letters: most names are
    // told apart by their first one alone.
    if (component.empty() || strchr("CPANL", toupper(static_cast<unsigned char>(component[0]))) == nullptr) return false;
    // With no dot, find gives npos and the whole component counts; trailing blanks are then cut,
    // so "con .txt" gives length 3 and matches CON.
    size_t length = std::min(component.find('.'), component.size());
    while (length > 0 && component[length - 1] == ' ') length--;
    // 3 and 7 are the lengths of the shortest and the longest names below, so base needs no more
    // room and no terminator, since only length bytes are compared.
    if (length < 3 || length > 7) return false;
    char base[7];
    for (size_t i = 0; i < length; i++) base[i] = static_cast<char>(toupper(static_cast<unsigned char>(component[i])));
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$", "CONIN$", "CONOUT$"};
    for (const char* device : kDevices) {
        if (strlen(device) == length && memcmp(base, device, length) == 0) return true;
    }
    if (length != 4 || (memcmp(base, "COM", 3) != 0 && memcmp(base, "LPT", 3) != 0)) return false;
    // Digits, and the superscript digits 1, 2, 3 of the ANSI code pages.
    unsigned char digit = static_cast<unsigned char>(base[3]);
    // A zero counts too, so COM0 and LPT0 are refused as well.
    return (digit >= '0' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

bool OnlyDotsAndBlanks(const std::string& c) { return c.find_first_not_of(". ") == std::string::npos; }
// back() needs a non-empty string; kRules tries the empty rule first, so it never gets one.
bool EndsInDotOrBlank(const std::string& c) { return c.back() == '.' || c.back() == ' '; }
// Only bytes below 0x20; bytes from 0x80 up are left to the code page.
bool HoldsControl(const std::string& c) {
    return std::any_of(c.begin(), c.end(), [](char b) { return static_cast<unsigned char>(b) < 0x20; });
}
bool HoldsReserved(const std::string& c) { return c.find_first_of(":<>\"|?*") != std::string::npos; }
bool TooLong(const std::string& c) { return c.size() > kMaxComponent; }

// The rules a component must pass, in the order they are tried.
struct Rule {
    bool (*breaks)(const std::string& component);
    const char* reason;
};
// The first rule broken gives the reason. ".." is tried before the dots-only rule so it gets its
// own reason, while a single "." falls to the dots-only rule.
const Rule kRules[] = {
    {[](const std::string& c) { return c.empty(); }, "the name holds an empty component (a root inside it)"},
    {[](const std::string& c) { return c == ".."; }, "the name climbs out of the folder with \"..\""},
    {OnlyDotsAndBlanks, "the name holds a component of dots and blanks only"},
    {EndsInDotOrBlank, "a name component ends in a dot or a blank"},
    {HoldsControl, "the name holds a control character"},
    {HoldsReserved, "a name component holds one of : < > \" | ? *, which Windows file names cannot hold"},
    {IsDeviceName, "the name holds a device name of Windows"},
    {TooLong, "a name component is longer than 255 characters"},
};

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

// Splits on either separator and runs each component through kRules; on failure components is
// empty and reason quotes the component. Example: docs/readme.txt gives docs and readme.txt, a//b
// fails on the empty component, dir\con.txt on the device name. reason is untouched on success.
bool SplitRelativeName(const std::string& relative, std::vector<std::string>* components, std::string* reason) {
    components->clear();
    if (relative.empty()) {
        *reason = "the name holds no file name";
        return false;
    }
    if (IsSeparator(relative[0])) {
        *reason = "the name begins with a root";
        return false;
    }
    if (relative.size() >= 2 && relative[1] == ':' && isalpha(static_cast<unsigned char>(relative[0]))) {
        *reason = "the name begins with a drive";
        return false;
    }
    if (!relative.empty() && IsSeparator(relative.back())) {
        *reason = "the name ends in a separator: a folder, not a file";
        return false;
    }
    std::string part;
    // i runs one past the end, so the last component is checked and pushed like the others.
    for (size_t i = 0; i <= relative.size(); i++) {
        if (i < relative.size() && !IsSeparator(relative[i])) {
            part += relative[i];
            continue;
        }
        for (const Rule& rule : kRules) {
            if (!rule.breaks(part)) continue;
            *reason = std::string(rule.reason) + ": \"" + part + "\"";
            components->clear();
            return false;
        }
        components->push_back(part);
        part.clear();
    }
    return true;
}

// Drops a drive letter and the separators that follow it or begin the name: C:\dir\f gives dir\f.
// Dot components and everything else stay as they are.
std::string WithoutAnchor(const std::string& name) {
    size_t start = 0;
    if (name.size() >= 2 && name[1] == ':' && isalpha(static_cast<unsigned char>(name[0]))) start = 2;
    while (start < name.size() && IsSeparator(name[start])) start++;
    return name.substr(start);
}

// One key character per byte: the byte's character in the table, upper-cased, or U+FFFD for a byte
// the code page leaves undefined, so all undefined bytes fold alike.
std::u32string FoldName(const uint32_t characters[256], const std::string& bytes) {
    std::u32string key;
    key.reserve(bytes.size());
    for (unsigned char b : bytes) {
        uint32_t c = characters[b];
        // An undefined byte is the replacement character, as the name shows.
        key += static_cast<char32_t>(c == kNoCharacter ? 0xFFFDu : UpperCase(c));
    }
    return key;
}

bool TreePlan::Load(unsigned codePage) {
    if (LoadCodePageCharacters(codePage, characters_)) return true;
    // Not a single-byte code page (a double-byte one, say): only ASCII
    // letters are folded, and every other byte stays a character of its own.
    for (uint32_t b = 0; b < 256; b++) characters_[b] = b < 0x80 ? b : 0xF700u + b;
    return false;
}

// binary_search needs a sorted set; Add keeps files_ and folders_ sorted by inserting at
// upper_bound.
bool TreePlan::Known(const std::vector<std::u32string>& set, const std::u32string& key) const {
    return std::binary_search(set.begin(), set.end(), key);
}

// The key joins the folded components with a backslash, and above holds the key of each folder
// over the entry. A clash is a key already known as a file or folder, or a folder above that is a
// known file; nothing is recorded then. Example: after a/b, A/B clashes as the same file, a
// clashes with folder A, and a/b/c clashes because A\B is a file.
int TreePlan::Add(const std::vector<std::string>& components) {
    std::u32string key;
    std::vector<std::u32string> above;
    for (size_t i = 0; i < components.size(); i++) {
        if (i > 0) key += U'\\';
        key += FoldName(characters_, components[i]);
        if (i + 1 < components.size()) above.push_back(key);
    }
    if (Known(files_, key) || Known(folders_, key)) return NAME_CLASH;
    for (const std::u32string& folder : above) {
        if (Known(files_, folder)) return NAME_CLASH;
    }
    files_.insert(std::upper_bound(files_.begin(), files_.end(), key), key);
    for (const std::u32string& folder : above) {
        // A folder shared by many entries is recorded once.
        if (!Known(folders_, folder)) folders_.insert(std::upper_bound(folders_.begin(), folders_.end(), folder), folder);
    }
    return OK;
}

int ComponentToNative(unsigned codePage, const std::string& component, NativePath* native) {
    return NativeName(codePage, component, native);
}

// *file is set even when that volume's file is missing (NO_ENTRY), so a caller can name it; only a
// name VolumeFileName cannot build leaves it unset, with BAD_PATH.
int NextVolumeFile(const std::string& first, unsigned number, std::string* file) {
    char name[kMaxArchiveName + 1];
    if (!VolumeFileName(first.c_str(), number, name, sizeof name)) return BAD_PATH;
    *file = name;
    return NarrowFileExists(*file) ? OK : NO_ENTRY;
}

// The listed library codes come back as the same number; any other code becomes DAMAGED_DATA.
int FromArchiveError(uint32_t code) {
    switch (code) {
    case ARCHIVE_OK:
    case ARCHIVE_NO_MEMORY:
    case ARCHIVE_ABORTED:
    case ARCHIVE_BAD_METHOD:
    case ARCHIVE_CONTENT_CRC:
    case ARCHIVE_RECORD_CRC:
    case ARCHIVE_READ_FAILED:
    case ARCHIVE_WRITE_FAILED:
    case ARCHIVE_NOT_FOUND:
    case ARCHIVE_INVALID_OBJECT:
    case ARCHIVE_CANNOT_OPEN:
    case ARCHIVE_NO_ENTRY:
    case ARCHIVE_BUSY:
        return static_cast<int>(code);
    default:
        return DAMAGED_DATA;
    }
}

// Texts are static and never null; a result without a text of its own gives "unknown error".
const char* ResultText(int result) {
    switch (result) {
    case OK: return "success";
    case NO_MEMORY: return "out of memory";
    case DAMAGED_DATA: return "the data of an entry is damaged or cut short";
    case BAD_METHOD: return "an entry uses an unknown compression method";
    case CONTENT_CRC: return "the content of an entry does not match its checksum";
    case RECORD_CRC: return "a record of the package is damaged";
    case RECORD_CUT: return "a record of the package is cut short";
    case WRITE_FAILED: return "a file cannot be created or written";
    case NO_PACKAGE: return "the file holds no package";
    case INVALID_HANDLE: return "no open package";
    case CANNOT_OPEN: return "the package file cannot be opened";
    case NO_ENTRY: return "no such entry in the package";
    case BUSY: return "an extraction is already running on this package";
    case CANCELLED: return "cancelled";
    case UNSAFE_NAME: return "an entry's name would lead outside the target folder";
    case LINK_IN_TARGET: return "a link or reparse point lies in the target's path, which extraction never follows";
    case BAD_PATH: return "the path is too long or cannot be represented";
    case ACCESS_DENIED: return "access denied: the target cannot be written with the rights of this user";
    case DISK_FULL: return "no space left on the disk";
    case NAME_CLASH: return "two entries would be written to the same path";
    case NAME_TAKEN: return "a file of this name is there already";
    default: return "unknown error";
    }
}

}  // namespace extract
