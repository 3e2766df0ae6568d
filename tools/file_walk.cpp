// Collecting the files of a package from the command line's inputs.
#include "file_walk.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>

#include "archive/archive_file.h"
#include "short_names.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {

std::string UpperName(const std::string& name) {
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return upper;
}

bool Describe(const std::string& path, uint32_t clampTime, PackItem* item, std::string* reason) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        *reason = path + ": cannot read the file's time and mode";
        return false;
    }
    uint32_t time = info.st_mtime < 0 ? 0 : static_cast<uint32_t>(info.st_mtime);
    if (clampTime != 0 && time > clampTime) time = clampTime;
    item->modifiedTime = time;
    item->attributes = 0x20;
    if ((info.st_mode & S_IWUSR) == 0) item->attributes |= 0x01;
#ifdef _WIN32
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) item->attributes |= attributes & 0x07;
#endif
    item->source = path;
    return true;
}

// Files below `folder`, as paths relative to it with '/' separators, sorted.
bool ListFolder(const std::string& folder, std::vector<std::string>* files, std::string* reason) {
    std::error_code error;
    fs::recursive_directory_iterator walk(folder, error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        std::error_code typeError;
        if (!walk->is_regular_file(typeError)) continue;
        files->push_back(walk->path().lexically_relative(folder).generic_string());
    }
    if (error) {
        *reason = folder + ": cannot list the folder: " + error.message();
        return false;
    }
    std::sort(files->begin(), files->end());
    return true;
}

}  // namespace

bool ParseTreeInput(const std::string& text, PackInput* input, std::string* reason) {
    size_t equals = text.rfind('=');
    if (equals == std::string::npos || equals == 0) {
        *reason = "\"" + text + "\" is not of the form SOURCE=WINDOWSPATH";
        return false;
    }
    std::string path = text.substr(equals + 1);
    while (path.size() > 3 && path.back() == '\\') path.pop_back();
    if (path.size() < 3 || !isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':' || path[2] != '\\' ||
        path.find('/') != std::string::npos) {
        *reason = "\"" + path + "\" is not a full Windows path such as C:\\Program Files\\Example";
        return false;
    }
    input->source = text.substr(0, equals);
    input->windowsPath = path;
    return true;
}

bool CollectInputs(const std::vector<PackInput>& inputs, uint32_t clampTime, std::vector<PackItem>* items,
                   std::string* reason) {
    std::vector<PackItem> bare;
    std::vector<PackItem> tree;
    for (const PackInput& input : inputs) {
        std::error_code error;
        fs::file_status status = fs::status(input.source, error);
        std::vector<PackItem>& group = input.windowsPath.empty() ? bare : tree;
        if (fs::is_regular_file(status)) {
            PackItem item;
            if (!Describe(input.source, clampTime, &item, reason)) return false;
            item.longName = input.windowsPath.empty() ? fs::path(input.source).filename().string()
                                                      : input.windowsPath;
            group.push_back(item);
        } else if (fs::is_directory(status)) {
            std::vector<std::string> files;
            if (!ListFolder(input.source, &files, reason)) return false;
            for (const std::string& relative : files) {
                PackItem item;
                if (!Describe((fs::path(input.source) / relative).string(), clampTime, &item, reason)) return false;
                if (input.windowsPath.empty()) {
                    item.longName = fs::path(relative).filename().string();
                } else {
                    std::string windows = relative;
                    std::replace(windows.begin(), windows.end(), '/', '\\');
                    std::string prefix = input.windowsPath;
                    item.longName = prefix + (prefix.back() == '\\' ? "" : "\\") + windows;
                }
                group.push_back(item);
            }
        } else {
            *reason = input.source + ": no such file or folder";
            return false;
        }
    }
    auto byName = [](const PackItem& a, const PackItem& b) { return a.longName < b.longName; };
    std::stable_sort(bare.begin(), bare.end(), byName);
    std::stable_sort(tree.begin(), tree.end(), byName);
    items->clear();
    items->insert(items->end(), bare.begin(), bare.end());
    items->insert(items->end(), tree.begin(), tree.end());

    std::map<std::string, const PackItem*> seen;
    for (const PackItem& item : *items) {
        // Windows cannot create such names, and ? and * would act as wildcards in lookups.
        size_t drive = item.longName.size() >= 2 && item.longName[1] == ':' ? 2 : 0;
        for (size_t i = drive; i < item.longName.size(); i++) {
            unsigned char c = static_cast<unsigned char>(item.longName[i]);
            if (c < 0x20 || strchr("<>:\"|?*", c) != nullptr) {
                *reason = item.source + ": the entry name \"" + item.longName +
                          "\" holds a character that Windows file names cannot hold";
                return false;
            }
        }
        if (item.longName.size() > kMaxRecordString) {
            *reason = item.source + ": the entry name is longer than " + std::to_string(kMaxRecordString) +
                      " characters";
            return false;
        }
        auto inserted = seen.emplace(UpperName(item.longName), &item);
        if (!inserted.second) {
            *reason = item.source + ": the entry name \"" + item.longName + "\" is also given to " +
                      inserted.first->second->source;
            return false;
        }
    }
    return true;
}

void AssignShortNames(std::vector<PackItem>* items) {
    std::vector<std::string> longNames;
    for (const PackItem& item : *items) longNames.push_back(item.longName);
    std::vector<std::string> shortNames = MakeShortNames(longNames);
    for (size_t i = 0; i < items->size(); i++) (*items)[i].shortName = shortNames[i];
}
