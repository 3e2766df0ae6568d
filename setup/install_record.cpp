// The install record's text form, its checks and the removal order.
#include "install_record.h"

#include <algorithm>
#include <cstdio>

namespace {

const char kFirstLine[] = "KVSETUP INSTALL RECORD 1";
const char kUninstallRoot[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

bool EndsWithIgnoringCase(const std::string& text, const std::string& end) {
    if (text.size() < end.size()) return false;
    for (size_t i = 0; i < end.size(); i++) {
        if (tolower(static_cast<unsigned char>(text[text.size() - end.size() + i])) !=
            tolower(static_cast<unsigned char>(end[i]))) {
            return false;
        }
    }
    return true;
}

bool IsFullLinkPath(const std::string& path) {
    bool drive = path.size() > 3 && isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && path[2] == '\\';
    return drive && IsRelativeInside(path.substr(3)) && EndsWithIgnoringCase(path, ".lnk");
}

size_t Depth(const std::string& folder) {
    return folder.empty() ? 0 : 1 + static_cast<size_t>(std::count(folder.begin(), folder.end(), '\\'));
}

}  // namespace

void ContentHash::Add(const void* bytes, size_t length) {
    const unsigned char* at = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < length; i++) {
        value_ ^= at[i];
        value_ *= 1099511628211ull;
    }
}

std::vector<std::string> TabFields(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

bool IsRelativeInside(const std::string& path) {
    if (path.empty() || path.find(':') != std::string::npos) return false;
    size_t start = 0;
    for (;;) {
        size_t end = path.find_first_of("\\/", start);
        std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

std::string RecordText(const InstallRecord& record) {
    std::string text = std::string(kFirstLine) + "\r\n";
    text += "product\t" + record.product + "\r\n";
    text += std::string("scope\t") + (record.machine ? "machine" : "user") + "\r\n";
    if (!record.registryKey.empty()) text += "registry\t" + record.registryKey + "\r\n";
    for (const std::string& folder : record.folders) text += "folder\t" + folder + "\r\n";
    for (const RecordFile& file : record.files) {
        char hash[17];
        snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(file.hash));
        text += std::string("file\t") + hash + "\t" + file.path + "\r\n";
    }
    for (const std::string& shortcut : record.shortcuts) text += "shortcut\t" + shortcut + "\r\n";
    return text;
}

bool ParseRecord(const std::string& text, InstallRecord* record, std::string* reason) {
    *record = InstallRecord();
    // Lines by hand: a string stream would bring the C++ runtime's stream
    // and locale machinery, most of a megabyte, into the setup program.
    bool first = true;
    int number = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        number++;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (first) {
            if (line != kFirstLine) {
                *reason = "not an install record";
                return false;
            }
            first = false;
            continue;
        }
        if (line.empty()) continue;
        std::vector<std::string> fields = TabFields(line);
        const std::string& kind = fields[0];
        bool good = false;
        if (kind == "product" && fields.size() == 2) {
            record->product = fields[1];
            good = true;
        } else if (kind == "scope" && fields.size() == 2 && (fields[1] == "machine" || fields[1] == "user")) {
            record->machine = fields[1] == "machine";
            good = true;
        } else if (kind == "registry" && fields.size() == 2) {
            const std::string& key = fields[1];
            size_t root = sizeof kUninstallRoot - 1;
            good = key.size() > root && key.compare(0, root, kUninstallRoot) == 0 &&
                   key.find('\\', root) == std::string::npos;
            if (good) record->registryKey = key;
        } else if (kind == "folder" && fields.size() == 2) {
            good = fields[1].empty() || IsRelativeInside(fields[1]);
            if (good) record->folders.push_back(fields[1]);
        } else if (kind == "file" && fields.size() == 3 && fields[1].size() == 16 &&
                   fields[1].find_first_not_of("0123456789abcdef") == std::string::npos) {
            good = IsRelativeInside(fields[2]);
            if (good) record->files.push_back(RecordFile{fields[2], std::stoull(fields[1], nullptr, 16)});
        } else if (kind == "shortcut" && fields.size() == 2) {
            good = IsFullLinkPath(fields[1]);
            if (good) record->shortcuts.push_back(fields[1]);
        }
        if (!good) {
            *reason = "line " + std::to_string(number) + " is not an item that can be removed safely";
            return false;
        }
    }
    if (first) {
        *reason = "not an install record";
        return false;
    }
    return true;
}

std::vector<std::string> RemovalOrder(const std::vector<std::string>& folders) {
    std::vector<std::string> order = folders;
    std::stable_sort(order.begin(), order.end(),
                     [](const std::string& a, const std::string& b) { return Depth(a) > Depth(b); });
    return order;
}

namespace {

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

}  // namespace

bool ListsName(const std::vector<std::string>& names, const std::string& name) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& other) { return SameName(other, name); });
}

void MergeEarlierInstall(InstallRecord* record, const InstallRecord& earlier) {
    std::vector<std::string> folders = earlier.folders;
    for (const std::string& folder : record->folders) {
        if (!ListsName(folders, folder)) folders.push_back(folder);
    }
    record->folders = folders;
    std::vector<std::string> files;
    for (const RecordFile& file : record->files) files.push_back(file.path);
    for (const RecordFile& file : earlier.files) {
        if (!ListsName(files, file.path)) record->files.push_back(file);
    }
    for (const std::string& shortcut : earlier.shortcuts) {
        if (!ListsName(record->shortcuts, shortcut)) record->shortcuts.push_back(shortcut);
    }
}

std::string UninstallKey(const std::string& id) {
    // One key per identity: '_' and '\\' are escaped rather than folded, so
    // that "A_B" and "A\\B" keep keys of their own.
    std::string name;
    for (char c : id) name += c == '_' ? "__" : c == '\\' ? "_5C" : std::string(1, c);
    return kUninstallRoot + name;
}
