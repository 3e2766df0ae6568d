// The install record's text form, its checks and the removal order.
#include "install_record.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "qstpkg.h"

namespace {

// ReadTextLines requires this exact text as the first line, and RecordText writes it there.
const char kFirstLine[] = "KVSETUP INSTALL RECORD 1";
// Every registry line must start with this root, and UninstallKey builds keys on it.
const char kUninstallRoot[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// Compares byte by byte through tolower. Names of different lengths never match.
bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

bool EndsWithIgnoringCase(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && SameName(text.substr(text.size() - end.size()), end);
}

bool IsFullPath(const std::string& path) {
    // The length must be above 3, so a bare "C:\" is refused. The text after the drive must itself
    // pass IsRelativeInside.
    bool drive = path.size() > 3 && isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && path[2] == '\\';
    return drive && IsRelativeInside(path.substr(3));
}

bool IsFullLinkPath(const std::string& path) { return IsFullPath(path) && EndsWithIgnoringCase(path, ".lnk"); }

// A prerequisite's exit code as the record writes it: decimal, below 2^32.
bool ParseCode(const std::string& text, uint32_t* code) {
    // At most ten digits fit in 64 bits, so stoull cannot overflow. A value such as 9999999999 is
    // then refused by the range test below.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    unsigned long long value = std::stoull(text);
    *code = static_cast<uint32_t>(value);
    return value <= 0xFFFFFFFFull;
}

size_t Depth(const std::string& folder) {
    // "" is the install folder itself at depth 0, "a" is 1 and "a\\b" is 2. Counting separators
    // needs the record's folders to have no trailing one.
    return folder.empty() ? 0 : 1 + static_cast<size_t>(std::count(folder.begin(), folder.end(), '\\'));
}

std::vector<std::string> TabFields(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        // Empty fields are kept, so "a\\tb\\t" gives "a", "b" and "". Each line therefore has at
        // least one field, and fields[0] is always there.
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

std::string Trimmed(std::string folder) {
    while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    return folder;
}

}  // namespace

void ContentHash::Add(const void* bytes, size_t length) {
    static_assert(QST_CONTENT_HASH_START == 14695981039346656037ull, "one content hash");
    // Each call folds its bytes into the running value_, so a file can be hashed piece by piece.
    value_ = QstAddContentHash(value_, bytes, length);
}

bool ReadTextLines(const std::string& text, const char* firstLine, bool lastMayBeCut, std::vector<TextLine>* lines,
                   std::string* reason) {
    lines->clear();
    const std::string first = firstLine;
    const std::string begun = first + "\r\n";
    reason->clear();
    auto refuse = [&](const std::string& why) {
        *reason = why;
        lines->clear();
        return false;
    };
    const std::string notOne = std::string("not a ") + (lastMayBeCut ? "transaction journal" : "install record");
    size_t end = text.find('\n');
    if (end == std::string::npos) {
        // Empty or cut within its first line: a journal whose run was killed
        // as it began, before anything.
        bool good = lastMayBeCut ? text.size() < begun.size() && begun.compare(0, text.size(), text) == 0
                                 : text == first || text == first + "\r";
        return good || refuse(notOne);
    }
    std::string head = text.substr(0, end);
    if (!head.empty() && head.back() == '\r') head.pop_back();
    if (head != first) return refuse(notOne);
    // Lines by hand: a string stream would bring the C++ runtime's stream
    // and locale machinery, most of a megabyte, into the setup program.
    unsigned number = 1;
    for (size_t start = end + 1; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        // In journal mode a last line with no newline is dropped unread. In record mode it is read
        // like any other line.
        if (end == std::string::npos && lastMayBeCut) break;  // cut by a kill: what it began was not started
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // number counts every physical line, the first and blank ones included, so reasons name
        // the line as an editor shows it.
        number++;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        for (char c : line) {
            // Only the one CR before the newline was removed. Any other CR or control byte, except
            // tab, refuses the whole text.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
                return refuse("line " + std::to_string(number) + " holds a control character");
            }
        }
        if (!line.empty()) lines->push_back(TextLine{number, TabFields(line)});
    }
    return true;
}

bool IsRelativeInside(const std::string& path) {
    // c_str() ends at an embedded NUL, so the checker would see only part of the name. Such a name
    // is refused separately.
    return QstCheckRelativePath(path.c_str()) == QST_OK && path.find('\0') == std::string::npos;
}

bool IsInsideFolder(const std::string& path, const std::string& folder) {
    std::string base = Trimmed(folder);
    // The path must be longer than the folder plus a separator, so the folder itself never counts
    // as inside it. The prefix compares without regard to case.
    if (base.empty() || path.size() <= base.size() + 1 || !SameName(path.substr(0, base.size()), base)) return false;
    // A separator must follow the prefix, so "C:\\Apps2\\x" is not inside "C:\\Apps". Only a
    // trimmed drive root such as "C:\" ends in one already.
    bool separated = base.back() == '\\' || path[base.size()] == '\\';
    // For folder "C:\\Apps\\" and path "C:\\Apps\\x\\y.txt", base is "C:\\Apps" and "x\\y.txt"
    // must be a relative path inside it.
    return separated && IsRelativeInside(path.substr(base.size() + (base.back() == '\\' ? 0 : 1)));
}

bool SameFolderName(const std::string& a, const std::string& b) { return SameName(Trimmed(a), Trimmed(b)); }

// Returns why the shortcut is kept, or nullptr when it may be removed. The checks run in order,
// and the first failure gives the reason.
const char* WhyShortcutStays(const std::string& link, const std::string& target, const std::string& programs,
                             const std::string& desktop, const std::string& installFolder) {
    size_t slash = link.find_last_of('\\');
    std::string parent = slash == std::string::npos ? std::string() : link.substr(0, slash);
    bool placed = (!programs.empty() && IsInsideFolder(link, programs)) ||
                  (!desktop.empty() && SameFolderName(parent, desktop) && IsInsideFolder(link, desktop));
    if (!placed || !EndsWithIgnoringCase(link, ".lnk")) return "not in this scope's Start menu or desktop";
    if (target.empty()) return "its target cannot be read";
    // A target outside the install folder means the shortcut is no longer the install's own.
    if (!IsInsideFolder(target, installFolder)) return "it points outside the install folder";
    return nullptr;
}

const char* WhyStartMenuFolderStays(const std::string& folder, const std::vector<std::string>& shortcuts,
                                    const std::string& programs) {
    if (programs.empty() || !IsInsideFolder(folder, programs)) return "not in this scope's Start menu";
    size_t slash = folder.find_last_of('\\');
    // slash cannot be npos here, since IsInsideFolder has already required a separator. The
    // folder's parent must be Programs itself, not a folder below it.
    if (!SameFolderName(folder.substr(0, slash), programs)) return "not directly in this scope's Programs folder";
    bool holds = std::any_of(shortcuts.begin(), shortcuts.end(), [&](const std::string& link) {
        size_t end = link.find_last_of('\\');
        // Only a shortcut directly in the folder counts. One in a subfolder does not keep the
        // folder the install's.
        return end != std::string::npos && SameFolderName(link.substr(0, end), folder);
    });
    return holds ? nullptr : "none of the install's shortcuts is in it";
}

const char* WhyEntryStays(const InstallRecord& record, const std::string& installLocation,
                          const std::string& installFolder) {
    if (record.registryKey.empty()) return "the record names none";
    // The key must be the one UninstallKey derives from the id, or from the product name when the
    // record has no id.
    if (!SameName(record.registryKey, UninstallKey(record.id.empty() ? record.product : record.id))) {
        return "it is not the key of the product's identity";
    }
    // An empty install location, or another folder, means the entry now belongs to another
    // install.
    if (installLocation.empty() || !SameFolderName(installLocation, installFolder)) {
        return "its install location is not this folder";
    }
    return nullptr;
}

std::string RecordText(const InstallRecord& record) {
    std::string text = std::string(kFirstLine) + "\r\n";
    text += "product\t" + record.product + "\r\n";
    // id, registry and view are written only when set. ParseRecord reads their absence as empty,
    // empty and the 32-bit view.
    if (!record.id.empty()) text += "id\t" + record.id + "\r\n";
    text += std::string("scope\t") + (record.machine ? "machine" : "user") + "\r\n";
    if (!record.registryKey.empty()) text += "registry\t" + record.registryKey + "\r\n";
    // Only a 64-bit product's record says so: one without is in the 32-bit view.
    if (record.nativeView) text += "view\tnative\r\n";
    for (const std::string& folder : record.folders) text += "folder\t" + folder + "\r\n";
    for (const RecordFile& file : record.files) {
        char hash[17];
        // Always 16 lowercase hex digits, zero-padded (0x1f gives "000000000000001f"). This is the
        // exact form ParseRecord accepts.
        snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(file.hash));
        text += std::string("file\t") + hash + "\t" + file.path + "\r\n";
    }
    for (const std::string& shortcut : record.shortcuts) text += "shortcut\t" + shortcut + "\r\n";
    for (const std::string& path : record.paths) text += "path\t" + path + "\r\n";
    for (const RecordAssociation& type : record.associations) {
        text += "associate\t" + type.extension + "\t" + type.progId + "\t" + type.program + "\r\n";
    }
    for (const std::string& folder : record.startMenuFolders) text += "startmenu\t" + folder + "\r\n";
    for (const RecordPrerequisite& ran : record.prerequisites) {
        text += "prerequisite\t" + std::to_string(ran.code) + "\t" + ran.file + "\r\n";
    }
    for (const std::string& setting : record.settings) text += "setting\t" + setting + "\r\n";
    return text;
}

bool ParseRecord(const std::string& text, InstallRecord* record, std::string* reason) {
    *record = InstallRecord();
    std::vector<TextLine> lines;
    if (!ReadTextLines(text, kFirstLine, false, &lines, reason)) return false;
    // These flags let each single-valued line appear once. A second product, id, scope or view
    // line fails.
    bool product = false, id = false, scope = false, view = false;
    for (const TextLine& line : lines) {
        const std::vector<std::string>& fields = line.fields;
        const std::string& kind = fields[0];
        // good stays false for an unknown kind or a wrong field count, so any unrecognised line
        // refuses the whole record.
        bool good = false;
        if (kind == "product" && fields.size() == 2 && !product) {
            record->product = fields[1];
            good = product = true;
        } else if (kind == "id" && fields.size() == 2 && !fields[1].empty() && !id) {
            record->id = fields[1];
            good = id = true;
        } else if (kind == "scope" && fields.size() == 2 && (fields[1] == "machine" || fields[1] == "user") && !scope) {
            record->machine = fields[1] == "machine";
            good = scope = true;
        } else if (kind == "view" && fields.size() == 2 && fields[1] == "native" && !view) {
            record->nativeView = good = view = true;
        } else if (kind == "registry" && fields.size() == 2 && record->registryKey.empty()) {
            const std::string& key = fields[1];
            size_t root = sizeof kUninstallRoot - 1;
            good = key.size() > root && key.compare(0, root, kUninstallRoot) == 0 &&
                   key.find_first_of("\\/", root) == std::string::npos;
            if (good) record->registryKey = key;
        } else if (kind == "folder" && fields.size() == 2) {
            // An empty folder stands for the install folder itself.
            good = fields[1].empty() || IsRelativeInside(fields[1]);
            if (good) record->folders.push_back(fields[1]);
        } else if (kind == "file" && fields.size() == 3 && fields[1].size() == 16 &&
                   fields[1].find_first_not_of("0123456789abcdef") == std::string::npos) {
            good = IsRelativeInside(fields[2]);
            if (good) record->files.push_back(RecordFile{fields[2], std::stoull(fields[1], nullptr, 16)});
        } else if (kind == "shortcut" && fields.size() == 2) {
            good = IsFullLinkPath(fields[1]);
            if (good) record->shortcuts.push_back(fields[1]);
        } else if (kind == "path" && fields.size() == 2) {
            good = IsRelativeInside(fields[1]);
            if (good) record->paths.push_back(fields[1]);
        } else if (kind == "associate" && fields.size() == 4) {
            good = IsExtensionName(fields[1]) && IsProgIdName(fields[2]) && IsRelativeInside(fields[3]);
            if (good) record->associations.push_back(RecordAssociation{fields[1], fields[2], fields[3]});
        } else if (kind == "startmenu" && fields.size() == 2) {
            good = IsFullPath(fields[1]);
            if (good) record->startMenuFolders.push_back(fields[1]);
        } else if (kind == "prerequisite" && fields.size() == 3) {
            uint32_t code = 0;
            good = ParseCode(fields[1], &code) && IsRelativeInside(fields[2]);
            if (good) record->prerequisites.push_back(RecordPrerequisite{fields[2], code});
        } else if (kind == "setting" && fields.size() == 2) {
            good = IsRelativeInside(fields[1]);
            // A repeated setting name, ignoring case, is accepted but stored once.
            if (good && !ListsName(record->settings, fields[1])) record->settings.push_back(fields[1]);
        }
        if (!good) {
            *reason = "line " + std::to_string(line.number) + " is not an item that can be removed safely";
            return false;
        }
    }
    return true;
}

std::vector<std::string> RemovalOrder(const std::vector<std::string>& folders) {
    std::vector<std::string> order = folders;
    // Deepest first, so a folder is removed after the folders inside it and "" comes last. The
    // stable sort keeps record order within one depth: {"", "a", "a\\b"} gives {"a\\b", "a", ""}.
    std::stable_sort(order.begin(), order.end(),
                     [](const std::string& a, const std::string& b) { return Depth(a) > Depth(b); });
    return order;
}

bool ListsName(const std::vector<std::string>& names, const std::string& name) {
    // Names match without regard to ASCII case, as the system compares file and folder names.
    return std::any_of(names.begin(), names.end(), [&](const std::string& other) { return SameName(other, name); });
}

void MergeEarlierInstall(InstallRecord* record, const InstallRecord& earlier) {
    // The earlier folders come first, in their own order, then the new ones they lack.
    std::vector<std::string> folders = earlier.folders;
    for (const std::string& folder : record->folders) {
        if (!ListsName(folders, folder)) folders.push_back(folder);
    }
    record->folders = folders;
    std::vector<std::string> files;
    // The new record's own files keep their new hashes. An earlier file is added only when no new
    // file has its name.
    for (const RecordFile& file : record->files) files.push_back(file.path);
    for (const RecordFile& file : earlier.files) {
        if (!ListsName(files, file.path)) record->files.push_back(file);
    }
    for (const std::string& shortcut : earlier.shortcuts) {
        if (!ListsName(record->shortcuts, shortcut)) record->shortcuts.push_back(shortcut);
    }
    for (const std::string& path : earlier.paths) {
        if (!ListsName(record->paths, path)) record->paths.push_back(path);
    }
    for (const std::string& folder : earlier.startMenuFolders) {
        if (!ListsName(record->startMenuFolders, folder)) record->startMenuFolders.push_back(folder);
    }
    for (const std::string& setting : earlier.settings) {
        if (!ListsName(record->settings, setting)) record->settings.push_back(setting);
    }
    // By extension and class: a class the update no longer writes is still
    // the earlier install's, and removal takes it.
    std::vector<std::string> types;
    // Extension and class are joined with a tab, which neither may contain, so that the pair
    // compares as one name.
    for (const RecordAssociation& type : record->associations) types.push_back(type.extension + '\t' + type.progId);
    for (const RecordAssociation& type : earlier.associations) {
        if (!ListsName(types, type.extension + '\t' + type.progId)) record->associations.push_back(type);
    }
}

bool IsExtensionName(const std::string& extension) {
    // A dot and then one or more letters, digits, '_' or '-'. ".txt" passes, while "." and ".a.b"
    // fail.
    return extension.size() > 1 && extension[0] == '.' &&
           extension.find_first_not_of(
               "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-", 1) == std::string::npos;
}

bool IsProgIdName(const std::string& progId) {
    // Must not be empty or all dots, and uses only letters, digits, '.', '_' and '-'.
    return !progId.empty() && progId.find_first_not_of('.') != std::string::npos &&
           progId.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-") ==
               std::string::npos;
}

std::string ProgramOfCommand(const std::string& command) {
    // An unquoted command ends at its first space, or is whole with none. For "\"C:\\Apps\\x.exe\"
    // \"%1\"" the quoted part, C:\\Apps\\x.exe, is returned.
    if (command.empty() || command[0] != '"') return command.substr(0, command.find(' '));
    size_t close = command.find('"', 1);
    // A quote that never closes gives an empty program.
    return close == std::string::npos ? std::string() : command.substr(1, close - 1);
}

std::string WithPathElement(const std::string& value, const std::string& element) {
    bool present = false;
    // WithoutPathElement is called only to learn whether the element is already there, ignoring
    // case.
    WithoutPathElement(value, element, &present);
    if (present) return value;
    if (value.empty()) return element;
    // "A;B" gains "C" as "A;B;C". "A;B;" gains it as "A;B;C", without a doubled separator.
    return value + (value.back() == ';' ? "" : ";") + element;
}

std::string WithoutPathElement(const std::string& value, const std::string& element, bool* removed) {
    if (removed) *removed = false;
    // start <= size also visits the empty element after a trailing ';'. Only the first match is
    // removed.
    for (size_t start = 0; start <= value.size();) {
        size_t end = value.find(';', start);
        if (end == std::string::npos) end = value.size();
        if (!element.empty() && SameName(value.substr(start, end - start), element)) {
            if (removed) *removed = true;
            // The element and one separator beside it: the one after, or for
            // the last element the one before, so the rest keeps its bytes.
            if (end < value.size()) return value.substr(0, start) + value.substr(end + 1);
            return value.substr(0, start == 0 ? 0 : start - 1);
        }
        start = end + 1;
    }
    return value;
}

std::string UninstallKey(const std::string& id) {
    // One key per identity: '_' and '\\' are escaped rather than folded, so
    // that "A_B" and "A\\B" keep keys of their own.
    std::string name;
    // An id that is literally "A_5C" gives "A__5C", while "A\\" gives "A_5C", so the two keys stay
    // apart.
    for (char c : id) name += c == '_' ? "__" : c == '\\' ? "_5C" : std::string(1, c);
    return kUninstallRoot + name;
}
