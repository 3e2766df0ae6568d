// The C interface over the package library: handles, the entry walk, safe
// extraction into files and folders of the caller's choice, and results per
// call instead of the library's process-wide ArchiveError.
//
// The library keeps its last error in one process-wide value and is not
// made for threads, so every call into it runs under one lock and reads the
// error right after the call that set it. Nothing here includes a system
// header: the file system is reached through sdk_platform.h.
#include "qstpkg.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "archive/archive.h"
#include "sdk_platform.h"

using qstsdk::NativePath;
using qstsdk::PathKind;

// What QstGetEntry hands out; owned by the handle, so that the names stay
// valid when the library's list is read again after a volume change.
struct EntryCopy {
    std::string name;
    std::string shortName;
    QstEntryInfo info;
};

struct QstPackage {
    PackageArchive* archive;
    std::string path;                  // as the library opened it, for further volumes
    std::vector<ArchiveEntry*> nodes;  // the first volume's entries, EndRecord left out
    std::vector<EntryCopy> entries;    // the same, copied
    // The first entry each name leads the library's lookup to, by the
    // upper-case forms it compares: whole names that hold a backslash, bare
    // names, and the file-name parts of all names.
    std::unordered_map<std::string, size_t> firstWhole, firstBare, firstPart;
    bool extracting;
};

namespace {

std::recursive_mutex libraryLock;

// Lets ExtractEntry's callback reach the extraction it reports on; set while
// libraryLock is held.
struct Extraction;
Extraction* current = nullptr;

constexpr unsigned kTemporaryAttempts = 100;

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
        return QST_DAMAGED_DATA;
    }
}

int32_t Callback(int32_t code, void* data, uint32_t value);

std::string Upper(std::string text) {
    // toupper of the C library, as the library's name match uses it.
    for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return text;
}

const char* StoredName(const ArchiveEntry* node) {
    if (node->longName != nullptr && node->longName[0] != '\0') return node->longName;
    return node->shortName != nullptr ? node->shortName : "";
}

// The only place that walks the library's entry list.
void CollectEntries(QstPackage* package) {
    package->nodes.clear();
    for (ArchiveEntry* node = package->archive->entries; node != nullptr && node->recordCode != END_RECORD_CODE;
         node = node->next) {
        package->nodes.push_back(node);
    }
}

void CopyEntries(QstPackage* package) {
    package->entries.resize(package->nodes.size());
    for (size_t i = 0; i < package->nodes.size(); i++) {
        const ArchiveEntry* node = package->nodes[i];
        EntryCopy& copy = package->entries[i];
        copy.name = StoredName(node);
        copy.shortName = node->shortName != nullptr ? node->shortName : "";
        copy.info.name = copy.name.c_str();
        copy.info.shortName = copy.shortName.c_str();
        copy.info.size = node->contentSize;
        copy.info.storedSize = node->storedSize;
        copy.info.method = node->method;
        copy.info.modifiedTime = node->modifiedTime;
        copy.info.attributes = node->attributes;
        copy.info.crc = node->dataCrc;
        copy.info.continues = (node->flags & ENTRY_CONTINUED) != 0;
        for (const std::string* name : {&copy.shortName, &copy.name}) {
            std::string upper = Upper(*name);
            bool path = upper.find('\\') != std::string::npos;
            (path ? package->firstWhole : package->firstBare).emplace(upper, i);
            package->firstPart.emplace(upper.substr(upper.rfind('\\') + 1), i);
        }
    }
}

// True when the library, asked for entry `index` by its name, would find an
// earlier entry instead: a product file named like a runtime file (a bare
// name matches by file name), say. Mirrors MatchEntryName for names without
// wildcards; a name with wildcards asks the library itself.
bool ShadowedByEarlier(const QstPackage* package, size_t index) {
    const std::string& name = package->entries[index].name;
    if (name.find_first_of("*?") != std::string::npos) {
        return FindEntry(package->archive, name.c_str()) != package->nodes[index];
    }
    std::string upper = Upper(name);
    size_t slash = upper.rfind('\\');
    size_t first = index;
    auto lower = [&first](const std::unordered_map<std::string, size_t>& map, const std::string& key) {
        auto found = map.find(key);
        if (found != map.end() && found->second < first) first = found->second;
    };
    if (slash != std::string::npos) {
        lower(package->firstWhole, upper);
        lower(package->firstBare, upper.substr(slash + 1));
    } else {
        lower(package->firstPart, upper);
    }
    return first != index;
}

// After an entry that went on into further volumes the library holds the
// last volume's directory: the first one is read again (the same entries,
// in the same order). Without it the handle is left without an archive.
void ReturnToFirstVolume(QstPackage* package) {
    if (package->archive->file != nullptr && package->archive->header.volumeNumber <= 1) return;
    CloseArchive(package->archive);
    package->archive = OpenArchive(package->path.c_str(), OPEN_NEVER_CREATE | OPEN_READ_ONLY, Callback);
    package->nodes.clear();
    if (package->archive != nullptr) CollectEntries(package);
    if (package->nodes.size() != package->entries.size()) {
        if (package->archive != nullptr) CloseArchive(package->archive);
        package->archive = nullptr;
        package->nodes.clear();
    }
}

bool EqualIgnoringCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; a++, b++) {
        if (toupper(static_cast<unsigned char>(*a)) != toupper(static_cast<unsigned char>(*b))) return false;
    }
    return *a == *b;
}

// The file of volume `number` beside the first: its name without the
// extension, "_n" and ".DUV" (setup.exe -> setup_2.DUV).
std::string VolumePath(const std::string& first, unsigned number) {
    size_t component = first.find_last_of("\\/:");
    component = component == std::string::npos ? 0 : component + 1;
    size_t dot = first.rfind('.');
    std::string stem = dot != std::string::npos && dot >= component ? first.substr(0, dot) : first;
    return stem + "_" + std::to_string(number) + ".DUV";
}

int OpenNarrow(const std::string& path, QstPackage** result) {
    QstPackage* package = new (std::nothrow) QstPackage();
    if (package == nullptr) return QST_NO_MEMORY;
    std::lock_guard<std::recursive_mutex> hold(libraryLock);
    package->archive = OpenArchive(path.c_str(), OPEN_NEVER_CREATE | OPEN_READ_ONLY, Callback);
    if (package->archive == nullptr) {
        int error = FromArchiveError(GetArchiveError());
        delete package;
        return error == QST_OK ? QST_CANNOT_OPEN : error;
    }
    package->path = path;
    try {
        CollectEntries(package);
        CopyEntries(package);
    } catch (const std::bad_alloc&) {
        CloseArchive(package->archive);
        delete package;
        return QST_NO_MEMORY;
    }
    *result = package;
    return QST_OK;
}

int OpenNative(const NativePath& path, QstPackage** package) {
    if (path.empty()) return QST_BAD_ARGUMENT;
    std::string narrow;
    int result = qstsdk::NativeToLibrary(path, &narrow);
    return result != QST_OK ? result : OpenNarrow(narrow, package);
}

// ---------------------------------------------------------------- extraction

// One call's extraction: what it reports, what it created, how it ended.
struct Extraction {
    QstPackage* package;
    QstProgress progress;
    void* context;
    QstProgressInfo info;
    bool cancelled;
    std::vector<NativePath> createdFiles;
    std::vector<NativePath> createdFolders;

    // Reports to the caller; false when the caller asks to stop.
    bool Report() {
        if (progress == nullptr || cancelled) return !cancelled;
        if (progress(context, &info) != 0) cancelled = true;
        return !cancelled;
    }

    // Removes what this call created, newest first.
    void RollBack() {
        for (auto file = createdFiles.rbegin(); file != createdFiles.rend(); ++file) qstsdk::RemoveFile(*file);
        for (auto folder = createdFolders.rbegin(); folder != createdFolders.rend(); ++folder) {
            qstsdk::RemoveFolder(*folder);
        }
    }
};

int32_t Callback(int32_t code, void* data, uint32_t) {
    Extraction* extraction = current;
    if (code == ARCHIVE_NEXT_VOLUME && extraction == nullptr) return 0;
    if (code == ARCHIVE_NEXT_VOLUME) {
        VolumeRequest* request = static_cast<VolumeRequest*>(data);
        std::string next = VolumePath(extraction->package->path, request->volumeNumber);
        if (next.size() >= sizeof request->name) return 0;
        memcpy(request->name, next.c_str(), next.size() + 1);
        return 1;
    }
    if (code != ARCHIVE_PROGRESS || extraction == nullptr) return 1;
    const ProgressRecord* record = static_cast<const ProgressRecord*>(data);
    uint64_t before = extraction->info.entryDone;
    if (record->done <= before) return 1;  // nothing new to say
    extraction->info.entryDone = record->done;
    extraction->info.done += record->done - before;
    // The library reports an entry's end itself; that report is made once,
    // by ExtractOne, after the content has been checked.
    if (record->finished || record->done == extraction->info.entrySize) return 1;
    return extraction->Report() ? 1 : ARCHIVE_CANCEL;
}

// Writes entry `index` into `path` through a new file beside it.
int ExtractOne(Extraction* extraction, size_t index, const NativePath& path) {
    QstPackage* package = extraction->package;
    if (package->archive == nullptr) return QST_CANNOT_OPEN;
    // The library's node is gone once the entry has led into another
    // volume: what is needed of the entry comes from the copy.
    const QstEntryInfo& entry = package->entries[index].info;
    const char* name = entry.name;
    // The library finds entries by name: one whose name leads to an earlier
    // entry (a bare name shadowed by a runtime file of the same name) could
    // not be written as itself.
    if (ShadowedByEarlier(package, index)) return QST_NAME_CLASH;

    extraction->info.entry = index;
    extraction->info.name = name;
    extraction->info.entryDone = 0;
    extraction->info.entrySize = entry.size;
    if (!extraction->Report()) return QST_CANCELLED;

    PathKind kind = qstsdk::Inspect(path);
    if (kind == PathKind::Link) return QST_LINK_IN_TARGET;
    if (kind == PathKind::Directory || kind == PathKind::Other) return QST_WRITE_FAILED;
    bool existed = kind != PathKind::Missing;

    NativePath folder = qstsdk::ParentPath(path);
    NativePath temporary;
    FILE* stream = nullptr;
    int result = QST_WRITE_FAILED;
    for (unsigned n = 0; n < kTemporaryAttempts && stream == nullptr; n++) {
        temporary = qstsdk::TemporaryName(folder, n);
        result = QST_WRITE_FAILED;
        stream = qstsdk::CreateNewFile(temporary, &result);
        if (stream == nullptr && result != QST_WRITE_FAILED) return result;
    }
    if (stream == nullptr) return result;

    ArchiveFile* target = static_cast<ArchiveFile*>(malloc(sizeof(ArchiveFile)));
    if (target == nullptr) {
        fclose(stream);
        qstsdk::RemoveFile(temporary);
        return QST_NO_MEMORY;
    }
    target->stream = stream;
    target->buffer = nullptr;
    SetFileBuffering(target, nullptr, _IOFBF, 1 << 16);

    Extraction* outer = current;
    current = extraction;
    errno = 0;
    int extracted = ExtractEntry(package->archive, name, nullptr, target);
    uint32_t archiveError = GetArchiveError();
    current = outer;
    ReturnToFirstVolume(package);
    // ExtractEntry flushes but does not look at the outcome: a write that
    // failed in the flush or at close shows only here.
    bool writeFailed = fflush(stream) != 0 || ferror(stream) != 0;
    int writeErrno = errno;
    if (CloseArchiveFile(target) != 0) writeFailed = true;

    if (extraction->cancelled) {
        result = QST_CANCELLED;
    } else if (writeFailed) {
        result = qstsdk::WriteFailure(writeErrno, folder, entry.size - extraction->info.entryDone);
    } else if (!extracted) {
        result = FromArchiveError(archiveError);
    } else {
        result = QST_OK;
    }
    if (result == QST_OK) {
        result = qstsdk::ReplaceWith(temporary, path);
        if (result == QST_OK) {
            if (!existed) extraction->createdFiles.push_back(path);
            qstsdk::ApplyAttributes(path, entry.attributes & APPLIED_ATTRIBUTES);
        }
    }
    if (result != QST_OK) {
        qstsdk::RemoveFile(temporary);
        return result;
    }
    extraction->info.entryDone = entry.size;
    extraction->info.entriesDone++;
    return extraction->Report() || extraction->info.entriesDone == extraction->info.entriesTotal
               ? QST_OK
               : QST_CANCELLED;
}

// Runs `work` for one extraction call on `package`, with the lock held and
// the busy mark set.
template <typename Work>
int RunExtraction(QstPackage* package, QstProgress progress, void* context, Work work) {
    if (package == nullptr || package->archive == nullptr) return QST_INVALID_HANDLE;
    if (package->extracting) return QST_BUSY;
    std::lock_guard<std::recursive_mutex> hold(libraryLock);
    package->extracting = true;
    Extraction extraction{};
    extraction.package = package;
    extraction.progress = progress;
    extraction.context = context;
    int result;
    try {
        result = work(&extraction);
    } catch (const std::bad_alloc&) {
        result = QST_NO_MEMORY;
    }
    if (result != QST_OK) extraction.RollBack();
    package->extracting = false;
    if (package->archive == nullptr && result == QST_OK) result = QST_CANNOT_OPEN;
    return result;
}

int ExtractEntryNative(QstPackage* package, size_t index, const NativePath& path, QstProgress progress,
                       void* context) {
    if (package != nullptr && package->archive != nullptr && index >= package->nodes.size()) return QST_NO_ENTRY;
    return RunExtraction(package, progress, context, [&](Extraction* extraction) -> int {
        extraction->info.total = package->entries[index].info.size;
        extraction->info.entriesTotal = 1;
        return ExtractOne(extraction, index, path);
    });
}

// ---------------------------------------------------------------- names

bool IsDeviceName(const std::string& component) {
    std::string base = component.substr(0, component.find('.'));
    while (!base.empty() && (base.back() == ' ' || base.back() == '.')) base.pop_back();
    for (char& c : base) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
    for (const char* device : kDevices) {
        if (base == device) return true;
    }
    return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
           base[3] >= '0' && base[3] <= '9';
}

// Splits the part of a stored name below the root into components; false
// when one of them could lead anywhere but to a plain name in its folder.
bool SafeComponents(const std::string& relative, std::vector<std::string>* components) {
    components->clear();
    std::string part;
    for (size_t i = 0; i <= relative.size(); i++) {
        char c = i < relative.size() ? relative[i] : '\\';
        if (c != '\\' && c != '/') {
            part += c;
            continue;
        }
        if (part.empty() || part.back() == '.' || part.back() == ' ' || IsDeviceName(part)) return false;
        for (unsigned char byte : part) {
            if (byte < 0x20 || strchr("<>:\"|?*", byte) != nullptr) return false;
        }
        components->push_back(part);
        part.clear();
    }
    return !components->empty();
}

// The stored name's part below `root` ("C:\App" and "C:\App\bin\a.dll" give
// "bin\a.dll"); false when the name does not lie below the root.
bool BelowRoot(const char* name, const std::string& root, std::string* relative) {
    size_t length = root.size();
    if (strlen(name) <= length + 1 || name[length] != '\\') return false;
    if (!EqualIgnoringCase(std::string(name, length).c_str(), root.c_str())) return false;
    *relative = name + length + 1;
    return true;
}

struct TreeItem {
    size_t index;
    std::vector<NativePath> components;
};

// Makes the folders of `components` but the last below `folder`, never
// through a link; returns the file's path in *path.
int PrepareFolders(Extraction* extraction, const NativePath& folder, const std::vector<NativePath>& components,
                   NativePath* path) {
    NativePath at = folder;
    for (size_t i = 0; i + 1 < components.size(); i++) {
        at = qstsdk::JoinPath(at, components[i]);
        PathKind kind = qstsdk::Inspect(at);
        if (kind == PathKind::Link) return QST_LINK_IN_TARGET;
        if (kind == PathKind::Missing) {
            int made = qstsdk::MakeFolder(at);
            if (made != QST_OK) return made;
            extraction->createdFolders.push_back(at);
        } else if (kind != PathKind::Directory) {
            return QST_WRITE_FAILED;
        }
    }
    *path = qstsdk::JoinPath(at, components.back());
    return QST_OK;
}

// Makes `folder` and the folders above it that are missing.
int MakeFolderPath(Extraction* extraction, const NativePath& folder) {
    PathKind kind = qstsdk::Inspect(folder);
    if (kind == PathKind::Directory || kind == PathKind::Link) return QST_OK;  // the caller's choice
    if (kind != PathKind::Missing) return QST_WRITE_FAILED;
    NativePath parent = qstsdk::ParentPath(folder);
    if (!parent.empty() && parent != folder) {
        int made = MakeFolderPath(extraction, parent);
        if (made != QST_OK) return made;
    }
    int made = qstsdk::MakeFolder(folder);
    if (made != QST_OK) return made;
    extraction->createdFolders.push_back(folder);
    return QST_OK;
}

int ExtractTreeNative(QstPackage* package, const char* root, const NativePath& folder, QstProgress progress,
                      void* context) {
    if (root == nullptr || root[0] == '\0' || folder.empty()) return QST_BAD_ARGUMENT;
    std::string stem = root;
    while (!stem.empty() && stem.back() == '\\') stem.pop_back();
    return RunExtraction(package, progress, context, [&](Extraction* extraction) -> int {
        // Every name is checked before anything is written.
        std::vector<TreeItem> items;
        for (size_t i = 0; i < package->nodes.size(); i++) {
            std::string relative;
            if (!BelowRoot(package->entries[i].name.c_str(), stem, &relative)) continue;
            std::vector<std::string> parts;
            if (!SafeComponents(relative, &parts)) return QST_UNSAFE_NAME;
            if (ShadowedByEarlier(package, i)) return QST_NAME_CLASH;
            TreeItem item{i, {}};
            for (const std::string& part : parts) {
                NativePath component;
                if (qstsdk::EntryNameToNative(part, &component) != QST_OK) return QST_UNSAFE_NAME;
                item.components.push_back(component);
            }
            items.push_back(item);
            extraction->info.total += package->entries[i].info.size;
        }
        if (items.empty()) return QST_NO_ENTRY;
        extraction->info.entriesTotal = items.size();
        int result = MakeFolderPath(extraction, folder);
        for (size_t i = 0; i < items.size() && result == QST_OK; i++) {
            NativePath path;
            result = PrepareFolders(extraction, folder, items[i].components, &path);
            if (result == QST_OK) result = ExtractOne(extraction, items[i].index, path);
        }
        return result;
    });
}

}  // namespace

// ---------------------------------------------------------------- interface

extern "C" {

const char* QstErrorText(int code) {
    switch (code) {
    case QST_OK: return "success";
    case QST_NO_MEMORY: return "out of memory";
    case QST_DAMAGED_DATA: return "the data of an entry is damaged or cut short";
    case QST_BAD_METHOD: return "an entry uses an unknown compression method";
    case QST_CONTENT_CRC: return "the content of an entry does not match its checksum";
    case QST_RECORD_CRC: return "a record of the package is damaged";
    case QST_RECORD_CUT: return "a record of the package is cut short";
    case QST_WRITE_FAILED: return "a file cannot be created or written";
    case QST_NO_PACKAGE: return "the file holds no package";
    case QST_INVALID_HANDLE: return "no open package";
    case QST_CANNOT_OPEN: return "the package file cannot be opened";
    case QST_NO_ENTRY: return "no such entry in the package";
    case QST_BUSY: return "an extraction is already running on this package";
    case QST_CANCELLED: return "cancelled";
    case QST_BAD_ARGUMENT: return "a required argument is missing";
    case QST_UNSAFE_NAME: return "an entry's name would lead outside the target folder";
    case QST_LINK_IN_TARGET: return "a link or reparse point lies in the target's path";
    case QST_BAD_PATH: return "the path is too long or cannot be represented";
    case QST_ACCESS_DENIED: return "access denied: the target cannot be written with the rights of this user";
    case QST_DISK_FULL: return "the disk is full";
    case QST_NAME_CLASH: return "the entry cannot be told apart from an earlier entry of the same name";
    default: return "unknown error";
    }
}

int QstOpenPackage(const char* path, QstPackage** package) {
    if (path == nullptr || package == nullptr) return QST_BAD_ARGUMENT;
    *package = nullptr;
    NativePath native;
    int result = qstsdk::NarrowToNative(path, &native);
    return result != QST_OK ? result : OpenNative(native, package);
}

int QstOpenPackageW(const wchar_t* path, QstPackage** package) {
    if (path == nullptr || package == nullptr) return QST_BAD_ARGUMENT;
    *package = nullptr;
    NativePath native;
    int result = qstsdk::WideToNative(path, &native);
    return result != QST_OK ? result : OpenNative(native, package);
}

void QstClosePackage(QstPackage* package) {
    if (package == nullptr) return;
    if (package->archive != nullptr) {
        std::lock_guard<std::recursive_mutex> hold(libraryLock);
        CloseArchive(package->archive);
    }
    delete package;
}

size_t QstEntryCount(const QstPackage* package) { return package != nullptr ? package->entries.size() : 0; }

int QstGetEntry(const QstPackage* package, size_t index, QstEntryInfo* info) {
    if (package == nullptr) return QST_INVALID_HANDLE;
    if (info == nullptr) return QST_BAD_ARGUMENT;
    if (index >= package->entries.size()) return QST_NO_ENTRY;
    *info = package->entries[index].info;
    return QST_OK;
}

int QstFindEntry(const QstPackage* package, const char* name, size_t* index) {
    if (package == nullptr) return QST_INVALID_HANDLE;
    if (name == nullptr || index == nullptr) return QST_BAD_ARGUMENT;
    for (size_t i = 0; i < package->entries.size(); i++) {
        const EntryCopy& entry = package->entries[i];
        if (EqualIgnoringCase(entry.name.c_str(), name) || EqualIgnoringCase(entry.shortName.c_str(), name)) {
            *index = i;
            return QST_OK;
        }
    }
    return QST_NO_ENTRY;
}

int QstGetCommonRoot(const QstPackage* package, char* buffer, size_t size) {
    if (package == nullptr) return QST_INVALID_HANDLE;
    if (buffer == nullptr || size == 0) return QST_BAD_ARGUMENT;
    std::string root;
    bool any = false;
    for (const EntryCopy& entry : package->entries) {
        const std::string& name = entry.name;
        size_t slash = name.rfind('\\');
        if (slash == std::string::npos) continue;
        std::string folder = name.substr(0, slash);
        if (!any) {
            root = folder;
            any = true;
            continue;
        }
        // Shorten the root to the longest leading run of whole components
        // that the folder shares with it.
        size_t common = 0;
        while (common < root.size() && common < folder.size() &&
               toupper(static_cast<unsigned char>(root[common])) ==
                   toupper(static_cast<unsigned char>(folder[common]))) {
            common++;
        }
        bool whole = (common == root.size() || root[common] == '\\') &&
                     (common == folder.size() || folder[common] == '\\');
        if (!whole) {
            size_t cut = root.rfind('\\', common);
            common = cut == std::string::npos ? 0 : cut;
        }
        root.resize(common);
    }
    if (!any || root.empty()) return QST_NO_ENTRY;
    if (root.size() + 1 > size) return QST_BAD_PATH;
    memcpy(buffer, root.c_str(), root.size() + 1);
    return QST_OK;
}

int QstExtractEntry(QstPackage* package, size_t index, const char* path, QstProgress progress, void* context) {
    if (path == nullptr || path[0] == '\0') return QST_BAD_ARGUMENT;
    NativePath native;
    int result = qstsdk::NarrowToNative(path, &native);
    return result != QST_OK ? result : ExtractEntryNative(package, index, native, progress, context);
}

int QstExtractEntryW(QstPackage* package, size_t index, const wchar_t* path, QstProgress progress, void* context) {
    if (path == nullptr || path[0] == L'\0') return QST_BAD_ARGUMENT;
    NativePath native;
    int result = qstsdk::WideToNative(path, &native);
    return result != QST_OK ? result : ExtractEntryNative(package, index, native, progress, context);
}

int QstExtractTree(QstPackage* package, const char* root, const char* folder, QstProgress progress,
                   void* context) {
    if (folder == nullptr) return QST_BAD_ARGUMENT;
    NativePath native;
    int result = qstsdk::NarrowToNative(folder, &native);
    return result != QST_OK ? result : ExtractTreeNative(package, root, native, progress, context);
}

int QstExtractTreeW(QstPackage* package, const char* root, const wchar_t* folder, QstProgress progress,
                    void* context) {
    if (folder == nullptr) return QST_BAD_ARGUMENT;
    NativePath native;
    int result = qstsdk::WideToNative(folder, &native);
    return result != QST_OK ? result : ExtractTreeNative(package, root, native, progress, context);
}

}  // extern "C"
