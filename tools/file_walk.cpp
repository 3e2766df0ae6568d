// Collecting the files of a package from the command line's inputs.
#include "file_walk.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "archive/archive.h"
#include "entry_path.h"
#include "short_names.h"
#include "tool_platform.h"

namespace fs = std::filesystem;

namespace {

// The files of the package being written: its volumes as they exist now
// (an installer: the file named as given), and the temporary files the
// writer makes beside them.
class OutputFiles {
public:
    // Lists the package's existing volumes by asking VolumeFileName for numbers 1, 2, 3 and so on,
    // and stops at the first name it cannot form or the first file that does not exist. For an
    // installer it takes only `output` itself, once. An empty `output` returns at once with no
    // volumes and no folder.
    OutputFiles(const std::string& output, bool installer) {
        if (output.empty()) return;
        for (uint32_t number = 1; number <= 0xFFFF; number++) {
            char name[kMaxArchiveName + 1];
            if (!VolumeFileName(output.c_str(), number, name, sizeof name)) break;
            fs::path volume = HostPath(installer ? output : name);
            // The folder is taken from volume 1 before the existence check. Temporary files are
            // then still recognised when the package does not exist yet.
            if (number == 1) folder_ = volume.parent_path().empty() ? fs::path(".") : volume.parent_path();
            std::error_code error;
            if (!fs::exists(volume, error)) break;
            volumes_.push_back(volume);
            if (installer) break;
        }
        // Reached with an empty folder only when VolumeFileName fails for number 1. The current
        // folder stands in for it.
        if (folder_.empty()) folder_ = ".";
    }

    // Matches by fs::equivalent, so another spelling of a volume's path, or a link to it, still
    // counts. A file that cannot be compared counts as no match. Any .qsttmp file in the output's
    // folder also counts, whichever package made it.
    bool Holds(const fs::path& file) const {
        std::error_code error;
        for (const fs::path& volume : volumes_) {
            if (fs::equivalent(file, volume, error)) return true;
        }
        // A bare file name has an empty parent; "." lets it compare with folder_.
        fs::path parent = file.parent_path().empty() ? fs::path(".") : file.parent_path();
        return file.extension() == ".qsttmp" && fs::equivalent(parent, folder_, error);
    }

private:
    std::vector<fs::path> volumes_;
    fs::path folder_;
};

// Fills display, source, time and attributes from the file itself. A failure keeps errno's text in
// `reason`.
bool Describe(const fs::path& path, const WalkOptions& options, PackItem* item, std::string* reason) {
    item->display = PathText(path);
    int64_t seconds = 0;
    uint32_t attributes = 0;
    if (!ReadFileFacts(path, &seconds, &attributes)) {
        *reason = item->display + ": cannot read the file's time and attributes: " + strerror(errno);
        return false;
    }
    // Clamps the signed seconds into 32 bits. For example, -5 becomes 0 and 5000000000 becomes
    // 0xFFFFFFFF. The clampTime limit is applied only after this.
    uint32_t time = seconds < 0 ? 0 : seconds > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(seconds);
    if (options.clamp && time > options.clampTime) time = options.clampTime;
    item->modifiedTime = time;
    // 0x20 is set on every item, whatever ReadFileFacts reports.
    item->attributes = 0x20 | attributes;
    item->source = path;
    return true;
}

// A name from the system in the code page, or a reason naming `display`.
bool StoredName(const fs::path& name, const CodePage& codePage, const std::string& display, std::string* stored,
                std::string* reason) {
    // Two separate failures with their own messages: the host name is not valid text, or the text
    // has no form in the code page.
    std::u32string text;
    if (!NativeToUnicode(name, &text)) {
        *reason = display + ": the name is not valid text (UTF-8 is expected)";
        return false;
    }
    if (!codePage.Encode(text, stored)) {
        *reason = display + ": the name holds a character that code page " + std::to_string(codePage.number()) +
                  " cannot hold (choose another with --codepage)";
        return false;
    }
    return true;
}

// Files below `folder`, as paths relative to it, sorted; the output's files
// left out. A link to a file stands for the file it names; a link to a
// folder is refused: it may lead back up (a loop) or pack a tree twice.
bool ListFolder(const fs::path& folder, const OutputFiles& output, std::vector<fs::path>* files,
                std::string* reason) {
    // The error_code overloads keep a failure to open or step the walk from throwing. It ends the
    // loop instead and is reported after it.
    std::error_code error;
    fs::recursive_directory_iterator walk(folder, error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        std::error_code typeError;
        // status() follows links, so a link to a file is seen as that file and packed.
        // symlink_status() tells a link to a folder apart from a real folder.
        fs::file_status status = walk->status(typeError);
        if (fs::is_directory(status) && fs::is_symlink(walk->symlink_status(typeError))) {
            *reason = PathText(walk->path()) + ": a link to a folder, which is not followed; copy the folder " +
                      "into the tree or remove the link";
            return false;
        }
        // Folders give no entry of their own. An empty subfolder therefore adds nothing to the
        // package.
        if (fs::is_directory(status)) continue;
        if (!fs::is_regular_file(status)) {
            *reason = PathText(walk->path()) + ": not a regular file (a FIFO, a device or a broken link)";
            return false;
        }
        // Output files met in a walk are skipped without a word. CollectInputs refuses them only
        // when they are named directly.
        if (output.Holds(walk->path())) continue;
        // Kept relative so that the caller can both rebuild the full path (source / relative) and
        // build the stored Windows path from its parts.
        files->push_back(walk->path().lexically_relative(folder));
    }
    if (error) {
        *reason = PathText(folder) + ": cannot list the folder: " + error.message();
        return false;
    }
    // The walk's order depends on the file system; sorting makes the result repeatable from run to
    // run.
    std::sort(files->begin(), files->end());
    return true;
}

}  // namespace

// rfind splits at the last '='. For example, "a=b=C:\X" gives the source "a=b" and the path
// "C:\X", so a Windows path can never hold '='. A '=' at position 0 means an empty source.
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

// Sorts items into two groups (bare and tree) while reading, then joins them, gives them short
// names and checks all names together. The fallback code page lives only for this call, and so
// does the pointer to it.
bool CollectInputs(const std::vector<PackInput>& inputs, const WalkOptions& options, std::vector<PackItem>* items,
                   std::string* reason) {
    CodePage fallback;
    const CodePage* codePage = options.codePage;
    if (codePage == nullptr) {
        if (!fallback.Load(kDefaultCodePage, reason)) return false;
        codePage = &fallback;
    }
    OutputFiles output(options.output, options.installer);
    std::vector<PackItem> bare;
    std::vector<PackItem> tree;
    for (const PackInput& input : inputs) {
        // An in-memory input reads no file. It is always bare and named by input.name, whatever
        // its windowsPath.
        if (input.content != nullptr) {
            PackItem item;
            item.display = input.name;
            item.content = input.content;
            uint32_t now = static_cast<uint32_t>(time(nullptr));
            item.modifiedTime = options.clamp && now > options.clampTime ? options.clampTime : now;
            item.attributes = 0x20;
            if (!StoredName(HostPath(input.name), *codePage, item.display, &item.longName, reason)) return false;
            bare.push_back(item);
            continue;
        }
        fs::path source = HostPath(input.source);
        std::error_code error;
        fs::file_status status = fs::status(source, error);
        // A non-empty windowsPath makes a tree input, and its prefix is encoded once for all of
        // its files.
        std::vector<PackItem>& group = input.windowsPath.empty() ? bare : tree;
        std::string prefix;
        if (!input.windowsPath.empty()) {
            std::u32string text;
            if (!HostTextToUnicode(input.windowsPath, &text) || !codePage->Encode(text, &prefix)) {
                *reason = input.windowsPath + ": the path holds a character that code page " +
                          std::to_string(codePage->number()) + " cannot hold";
                return false;
            }
        }
        if (fs::is_regular_file(status)) {
            // Naming the output directly is refused rather than skipped, unlike in a folder walk.
            if (output.Holds(source)) {
                *reason = input.source + ": is the package being written; it cannot be one of its own inputs";
                return false;
            }
            PackItem item;
            if (!Describe(source, options, &item, reason)) return false;
            fs::path name = input.name.empty() ? source.filename() : HostPath(input.name);
            if (prefix.empty() && !StoredName(name, *codePage, item.display, &item.longName, reason)) return false;
            // A tree file input is stored as the Windows path itself; its own file name and `name`
            // play no part.
            if (!prefix.empty()) item.longName = prefix;
            group.push_back(item);
        } else if (fs::is_directory(status)) {
            std::vector<fs::path> files;
            if (!ListFolder(source, output, &files, reason)) return false;
            // A folder whose files were all skipped as output files counts as empty too.
            if (files.empty()) {
                *reason = input.source + ": the folder holds no file to pack";
                return false;
            }
            for (const fs::path& relative : files) {
                PackItem item;
                if (!Describe(source / relative, options, &item, reason)) return false;
                if (prefix.empty()) {
                    // A bare folder stores each file under its file name alone. Two "x.txt" files
                    // in different subfolders thus get the same name, and CheckEntryNames refuses
                    // them.
                    if (!StoredName(relative.filename(), *codePage, item.display, &item.longName, reason)) return false;
                } else {
                    item.longName = prefix;
                    // Each path component is encoded separately and joined with '\'. For example,
                    // "a/b.txt" under "C:\App" gives "C:\App\a\b.txt". Under "C:\", the only
                    // prefix that keeps a trailing '\' after ParseTreeInput, it gives "C:\a\b.txt"
                    // with no doubled separator.
                    for (const fs::path& part : relative) {
                        std::string stored;
                        if (!StoredName(part, *codePage, item.display, &stored, reason)) return false;
                        item.longName += (item.longName.back() == '\\' ? "" : "\\") + stored;
                    }
                }
                group.push_back(item);
            }
        } else if (fs::exists(status)) {
            *reason = input.source + ": not a regular file or folder (a FIFO or a device)";
            return false;
        } else {
            *reason = input.source + ": no such file or folder";
            return false;
        }
    }
    // Items are compared by the bytes of their encoded names. stable_sort keeps the input order
    // for equal names, which CheckEntryNames then reports.
    auto byName = [](const PackItem& a, const PackItem& b) { return a.longName < b.longName; };
    std::stable_sort(bare.begin(), bare.end(), byName);
    std::stable_sort(tree.begin(), tree.end(), byName);
    items->clear();
    items->insert(items->end(), bare.begin(), bare.end());
    items->insert(items->end(), tree.begin(), tree.end());
    // Short names depend on all long names at once, so they are made only after the final order is
    // fixed.
    AssignShortNames(items);
    std::vector<EntryNames> names;
    for (const PackItem& item : *items) names.push_back({item.longName, item.shortName, item.display});
    return CheckEntryNames(names, *codePage, reason);
}

// Assumes MakeShortNames returns one short name per long name, in the same order; the loop indexes
// shortNames by item position.
void AssignShortNames(std::vector<PackItem>* items) {
    std::vector<std::string> longNames;
    for (const PackItem& item : *items) longNames.push_back(item.longName);
    std::vector<std::string> shortNames = MakeShortNames(longNames);
    for (size_t i = 0; i < items->size(); i++) (*items)[i].shortName = shortNames[i];
}
