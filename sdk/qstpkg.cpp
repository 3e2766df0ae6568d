// The C interface over the package library: handles, the entry walk, and
// extraction into files and folders of the caller's choice through the
// extraction engine's walk (extract::ExtractTree), with results per call.
// What stays here is the interface's policy: which entries (below a stored
// root, or one to a path), a taken name replaced, rollback on failure, and
// the progress record.
//
// Every call of the library here has its own result (OpenArchiveWith,
// and the engine's ExtractEntryWith): nothing reads the process-wide
// ArchiveError. Nothing here includes a system header: paths are
// converted through sdk_platform.h, and the file system is reached through
// the engine.
#include "qstpkg.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "extract/extract.h"
#include "sdk_platform.h"

using extract::NativePath;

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
    // The entries as the engine's walk takes them: the first volume's, and
    // those of the further volumes when its header says the package goes on
    // (an entry's pieces over volumes joined); copied, so that they stay
    // valid when the library's list is read again after a volume change.
    std::vector<extract::TreeEntry> tree;
    std::vector<EntryCopy> entries;    // the same, as QstGetEntry hands them out
    unsigned threads;                  // QstSetExtractThreads; 0: one per core
    unsigned codePage;                 // of the stored names (QstSetCodePage)
    unsigned flags;                    // QstSetExtractFlags
    std::atomic<bool> extracting;
};

namespace {

const char* StoredName(const ArchiveEntry* node) {
    if (node->longName != nullptr && node->longName[0] != '\0') return node->longName;
    return node->shortName != nullptr ? node->shortName : "";
}

// The copy QstGetEntry hands out of record `node`, its names not yet pointed at.
EntryCopy CopyOfRecord(const ArchiveEntry* node) {
    EntryCopy copy;
    copy.name = StoredName(node);
    copy.shortName = node->shortName != nullptr ? node->shortName : "";
    copy.info.size = node->contentSize;
    copy.info.storedSize = node->storedSize;
    copy.info.method = node->method;
    copy.info.modifiedTime = node->modifiedTime;
    copy.info.attributes = node->attributes;
    copy.info.crc = node->dataCrc;
    copy.info.continues = (node->flags & ENTRY_CONTINUED) != 0;
    return copy;
}

// Adds the entries of volume `number`, open as `archive`, to the package's
// lists; `continues`: the last entry so far goes on in this volume, whose
// first record must then be its next piece (same names). Returns false
// when it is not, and leaves `continues` for the next volume.
bool AddVolumeEntries(QstPackage* package, PackageArchive* archive, unsigned number, bool* continues) {
    const bool waiting = *continues;
    size_t index = 0;
    for (ArchiveEntry* node = FirstEntry(archive); node != nullptr; node = NextEntry(node), index++) {
        if (*continues) {
            if (index != 0 || package->entries.empty() || package->entries.back().name != StoredName(node) ||
                package->entries.back().shortName != (node->shortName != nullptr ? node->shortName : "")) {
                return false;
            }
            // The whole entry's sizes, CRC, time and attributes are in every piece.
            extract::TreeEntry& joined = package->tree.back();
            joined.storedSize += node->storedSize;
        } else {
            package->tree.push_back(extract::EntryOfRecord(node, number, index));
            package->entries.push_back(CopyOfRecord(node));
        }
        *continues = (node->flags & ENTRY_CONTINUED) != 0;
    }
    return !waiting || index > 0;
}

// The further volumes of a package whose first volume's header says it goes
// on (HEADER_MORE_VOLUMES), read one by one beside the first until one says
// it is the last. Each must exist (else QST_MISSING_VOLUME, its number in
// *missing), be a package, and be that volume of this package: its number,
// the first volume's time, and the entry the one before left unfinished at
// its start (else QST_DAMAGED_DATA: a foreign or damaged volume is never
// followed). Nothing is kept open.
int ReadFurtherVolumes(QstPackage* package, unsigned* missing) {
    const ArchiveHeader& first = package->archive->header;
    bool continues = !package->tree.empty() && package->tree.back().continues;
    bool more = (first.flags & HEADER_MORE_VOLUMES) != 0;
    for (unsigned number = 2; more; number++) {
        if (number > 0xFFFF) return QST_DAMAGED_DATA;
        std::string file;
        int found = extract::NextVolumeFile(package->path, number, &file);
        if (found == extract::NO_ENTRY) {
            *missing = number;
            return QST_MISSING_VOLUME;
        }
        if (found != extract::OK) return QST_BAD_PATH;
        uint32_t code = ARCHIVE_OK;
        PackageArchive* volume = OpenArchiveWith(file.c_str(), OPEN_NEVER_CREATE | OPEN_READ_ONLY, nullptr, &code);
        if (volume == nullptr) return code == ARCHIVE_NO_MEMORY ? QST_NO_MEMORY : QST_DAMAGED_DATA;
        bool ours = volume->header.volumeNumber == number && volume->header.createdTime == first.createdTime &&
                    AddVolumeEntries(package, volume, number, &continues);
        more = (volume->header.flags & HEADER_MORE_VOLUMES) != 0;
        CloseArchive(volume);
        if (!ours) return QST_DAMAGED_DATA;
    }
    // The last volume cannot leave an entry unfinished.
    return continues && (first.flags & HEADER_MORE_VOLUMES) != 0 ? QST_DAMAGED_DATA : QST_OK;
}

bool EqualIgnoringCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; a++, b++) {
        if (toupper(static_cast<unsigned char>(*a)) != toupper(static_cast<unsigned char>(*b))) return false;
    }
    return *a == *b;
}

int OpenNarrow(const std::string& path, QstPackage** result, unsigned* missing) {
    QstPackage* package = new (std::nothrow) QstPackage();
    if (package == nullptr) return QST_NO_MEMORY;
    uint32_t code = ARCHIVE_OK;
    package->archive = OpenArchiveWith(path.c_str(), OPEN_NEVER_CREATE | OPEN_READ_ONLY, nullptr, &code);
    if (package->archive == nullptr) {
        int error = extract::FromArchiveError(code);
        delete package;
        return error == QST_OK ? QST_CANNOT_OPEN : error;
    }
    package->path = path;
    package->codePage = qstsdk::EntryCodePage();
    int opened = QST_OK;
    try {
        bool continues = false;
        AddVolumeEntries(package, package->archive, 1, &continues);
        opened = ReadFurtherVolumes(package, missing);
        for (EntryCopy& copy : package->entries) {
            copy.info.name = copy.name.c_str();
            copy.info.shortName = copy.shortName.c_str();
        }
    } catch (const std::bad_alloc&) {
        opened = QST_NO_MEMORY;
    }
    if (opened != QST_OK) {
        CloseArchive(package->archive);
        delete package;
        return opened;
    }
    *result = package;
    return QST_OK;
}

int OpenNative(const NativePath& path, QstPackage** package, unsigned* missing) {
    if (path.empty()) return QST_BAD_ARGUMENT;
    std::string narrow;
    int result = qstsdk::NativeToLibrary(path, &narrow);
    return result != QST_OK ? result : OpenNarrow(narrow, package, missing);
}

// ---------------------------------------------------------------- handles

// A handle is not the object's address but the number of its slot in this
// table and the slot's generation, raised at every close: a closed handle,
// or one whose object's address a later open reused, finds no object, and
// neither does a value that was never a handle. Both fit in 31 bits, so a
// handle is the same on 32-bit Windows.
constexpr unsigned kSlotBits = 12;
constexpr uintptr_t kMaxSlots = (uintptr_t{1} << kSlotBits) - 1;  // slot numbers 1 to kMaxSlots
constexpr uint32_t kGenerations = uint32_t{1} << 19;

struct HandleSlot {
    QstPackage* object;
    uint32_t generation;  // 1 to kGenerations
};

std::mutex handleLock;
std::vector<HandleSlot> handleSlots;  // slot number n at n - 1
std::deque<size_t> freeSlots;         // the longest free first, so a generation comes round last

QstPackage* HandleOf(size_t slot) {
    uintptr_t value = static_cast<uintptr_t>(handleSlots[slot - 1].generation) << kSlotBits | slot;
    return reinterpret_cast<QstPackage*>(value);
}

// The slot of a live handle, or 0; handleLock held.
size_t SlotOf(const QstPackage* handle) {
    uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    size_t slot = static_cast<size_t>(value & kMaxSlots);
    if (slot == 0 || slot > handleSlots.size()) return 0;
    const HandleSlot& entry = handleSlots[slot - 1];
    if (entry.object == nullptr || value >> kSlotBits != entry.generation) return 0;
    return slot;
}

// The object of a live handle, or null; handleLock held.
QstPackage* Resolve(const QstPackage* handle) {
    size_t slot = SlotOf(handle);
    return slot != 0 ? handleSlots[slot - 1].object : nullptr;
}

// A new handle for `object`, or null when every slot is taken.
QstPackage* Register(QstPackage* object) {
    std::lock_guard<std::mutex> hold(handleLock);
    size_t slot;
    if (!freeSlots.empty()) {
        slot = freeSlots.front();
        freeSlots.pop_front();
    } else if (handleSlots.size() < kMaxSlots) {
        handleSlots.push_back(HandleSlot{nullptr, 0});
        slot = handleSlots.size();
    } else {
        return nullptr;
    }
    HandleSlot& entry = handleSlots[slot - 1];
    entry.object = object;
    entry.generation = entry.generation % kGenerations + 1;
    return HandleOf(slot);
}

void ClosePackageObject(QstPackage* package) {
    if (package->archive != nullptr) CloseArchive(package->archive);
    delete package;
}

int OpenHandle(const NativePath& path, QstPackage** handle, unsigned* missing) {
    QstPackage* package = nullptr;
    unsigned number = 0;
    int result = OpenNative(path, &package, &number);
    if (missing != nullptr) *missing = number;
    if (result != QST_OK) return result;
    try {
        *handle = Register(package);
    } catch (const std::bad_alloc&) {
        *handle = nullptr;
    }
    if (*handle == nullptr) {
        ClosePackageObject(package);
        return QST_NO_MEMORY;
    }
    return QST_OK;
}

// Runs `work` on the object of `handle` with the handle lock held: for the
// calls that only read what the open copied.
template <typename Work>
int WithPackage(const QstPackage* handle, Work work) {
    std::lock_guard<std::mutex> hold(handleLock);
    QstPackage* package = Resolve(handle);
    return package != nullptr ? work(package) : QST_INVALID_HANDLE;
}

// Runs the extraction `work` on the object of `handle`, marked as extracting
// so that a close (from the callback, say) leaves it alone meanwhile.
template <typename Work>
int WhileExtracting(QstPackage* handle, Work work) {
    QstPackage* package;
    {
        std::lock_guard<std::mutex> hold(handleLock);
        package = Resolve(handle);
        if (package == nullptr) return QST_INVALID_HANDLE;
        if (package->extracting) return QST_BUSY;
        package->extracting = true;
    }
    int result = work(package);
    package->extracting = false;
    return result;
}

int CommonRoot(const QstPackage* package, char* buffer, size_t size);

// ---------------------------------------------------------------- extraction

constexpr bool Same(int a, int b) { return a == b; }
static_assert(Same(QST_UNSAFE_NAME, extract::UNSAFE_NAME) && Same(QST_LINK_IN_TARGET, extract::LINK_IN_TARGET) &&
                  Same(QST_DISK_FULL, extract::DISK_FULL) && Same(QST_NAME_CLASH, extract::NAME_CLASH) &&
                  Same(QST_CANCELLED, extract::CANCELLED) && Same(QST_WRITE_FAILED, extract::WRITE_FAILED) &&
                  Same(QST_ACCESS_DENIED, extract::ACCESS_DENIED) && Same(QST_BAD_PATH, extract::BAD_PATH),
              "the engine's results are handed on as they are");

// What the C interface's caller gets from the walk: its progress record.
struct Reporting {
    const QstPackage* package;
    QstProgress progress;
    void* context;
};

int Report(void* context, const extract::TreeProgress& progress) {
    const Reporting* reporting = static_cast<const Reporting*>(context);
    QstProgressInfo info{};
    info.entry = progress.entry;
    // An entry's name is the handle's copy, valid after the call.
    info.name = progress.entry < reporting->package->entries.size()
                    ? reporting->package->entries[progress.entry].name.c_str()
                    : progress.name;
    info.entryDone = progress.entryDone;
    info.entrySize = progress.entrySize;
    info.done = progress.done;
    info.total = progress.total;
    info.entriesDone = progress.entriesDone;
    info.entriesTotal = progress.entriesTotal;
    info.removing = progress.removing ? 1 : 0;
    info.complete = progress.finished ? 1 : 0;
    info.contentHash = progress.contentHash;
    return reporting->progress(reporting->context, &info);
}

// Runs the engine's walk for one extraction call on `package`; the caller
// has set the busy mark (WhileExtracting). The package's settings are the
// walk's: its code page, threads and removal reports; a failure or a cancel
// removes what the call created.
int RunExtraction(QstPackage* package, extract::TreeRequest* request, QstProgress progress, void* context) {
    if (package == nullptr || package->archive == nullptr) return QST_INVALID_HANDLE;
    request->entries = &package->tree;
    request->firstVolume = package->path;
    request->codePage = package->codePage;
    request->threads = package->threads;
    request->taken = extract::Target::Taken::REPLACE_FILE;
    request->rollBack = true;
    request->reportRemoval = (package->flags & QST_REPORT_REMOVAL) != 0;
    Reporting reporting{package, progress, context};
    extract::TreeCallbacks callbacks;
    callbacks.progress = progress != nullptr ? Report : nullptr;
    callbacks.context = &reporting;
    extract::TreeOutcome outcome;
    // An entry that leads the library into another volume leaves the first
    // one opened again, or the handle without an archive.
    int result = extract::ExtractTree(&package->archive, *request, callbacks, &outcome);
    if (package->archive == nullptr && result == QST_OK) result = QST_CANNOT_OPEN;
    return result;
}

int ExtractEntryNative(QstPackage* package, size_t index, const NativePath& path, QstProgress progress,
                       void* context) {
    if (package != nullptr && package->archive != nullptr && index >= package->tree.size()) return QST_NO_ENTRY;
    extract::TreeRequest request;
    // The file's own folder is the caller's choice: it must exist.
    if (!extract::SplitNative(path, &request.folder, &request.fileName)) return QST_BAD_PATH;
    request.single = index;
    request.createFolder = false;
    return RunExtraction(package, &request, progress, context);
}

int ExtractTreeNative(QstPackage* package, const char* root, const NativePath& folder, QstProgress progress,
                      void* context) {
    if (root == nullptr || root[0] == '\0' || folder.empty()) return QST_BAD_ARGUMENT;
    extract::TreeRequest request;
    request.root = root;
    request.folder = folder;
    request.createFolder = true;
    return RunExtraction(package, &request, progress, context);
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
    case QST_CONTENT_CRC: return "the content of an entry does not match its size or checksum";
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
    case QST_NAME_CLASH: return "two entries would be written to the same path";
    case QST_MISSING_VOLUME: return "a volume of the package is missing";
    default: return "unknown error";
    }
}

int QstOpenVolumes(const char* path, QstPackage** package, unsigned* missing) {
    if (missing != nullptr) *missing = 0;
    if (path == nullptr || package == nullptr) return QST_BAD_ARGUMENT;
    *package = nullptr;
    NativePath native;
    int result = qstsdk::NarrowToNative(path, &native);
    return result != QST_OK ? result : OpenHandle(native, package, missing);
}

int QstOpenVolumesW(const wchar_t* path, QstPackage** package, unsigned* missing) {
    if (missing != nullptr) *missing = 0;
    if (path == nullptr || package == nullptr) return QST_BAD_ARGUMENT;
    *package = nullptr;
    NativePath native;
    int result = qstsdk::WideToNative(path, &native);
    return result != QST_OK ? result : OpenHandle(native, package, missing);
}

int QstOpenPackage(const char* path, QstPackage** package) { return QstOpenVolumes(path, package, nullptr); }

int QstOpenPackageW(const wchar_t* path, QstPackage** package) { return QstOpenVolumesW(path, package, nullptr); }

int QstClosePackage(QstPackage* handle) {
    QstPackage* package;
    {
        std::lock_guard<std::mutex> hold(handleLock);
        size_t slot = SlotOf(handle);
        if (slot == 0) return QST_INVALID_HANDLE;
        package = handleSlots[slot - 1].object;
        if (package->extracting) return QST_BUSY;
        handleSlots[slot - 1].object = nullptr;
        freeSlots.push_back(slot);
    }
    ClosePackageObject(package);
    return QST_OK;
}

int QstSetCodePage(QstPackage* handle, unsigned codePage) {
    extract::TreePlan plan;
    if (codePage == 0 || !plan.Load(codePage)) return QST_BAD_ARGUMENT;
    return WithPackage(handle, [&](QstPackage* package) {
        if (package->extracting) return QST_BUSY;
        package->codePage = codePage;
        return QST_OK;
    });
}

int QstSetExtractFlags(QstPackage* handle, unsigned flags) {
    if ((flags & ~QST_REPORT_REMOVAL) != 0) return QST_BAD_ARGUMENT;
    return WithPackage(handle, [&](QstPackage* package) {
        if (package->extracting) return QST_BUSY;
        package->flags = flags;
        return QST_OK;
    });
}

int QstSetExtractThreads(QstPackage* handle, unsigned threads) {
    return WithPackage(handle, [&](QstPackage* package) {
        if (package->extracting) return QST_BUSY;
        package->threads = threads;
        return QST_OK;
    });
}

size_t QstEntryCount(const QstPackage* handle) {
    size_t count = 0;
    WithPackage(handle, [&](const QstPackage* package) {
        count = package->entries.size();
        return QST_OK;
    });
    return count;
}

int QstGetEntry(const QstPackage* handle, size_t index, QstEntryInfo* info) {
    return WithPackage(handle, [&](const QstPackage* package) {
        if (info == nullptr) return QST_BAD_ARGUMENT;
        if (index >= package->entries.size()) return QST_NO_ENTRY;
        *info = package->entries[index].info;
        return QST_OK;
    });
}

int QstFindEntry(const QstPackage* handle, const char* name, size_t* index) {
    return WithPackage(handle, [&](const QstPackage* package) {
        if (name == nullptr || index == nullptr) return QST_BAD_ARGUMENT;
        for (size_t i = 0; i < package->entries.size(); i++) {
            const EntryCopy& entry = package->entries[i];
            if (EqualIgnoringCase(entry.name.c_str(), name) || EqualIgnoringCase(entry.shortName.c_str(), name)) {
                *index = i;
                return QST_OK;
            }
        }
        return QST_NO_ENTRY;
    });
}

int QstGetCommonRoot(const QstPackage* handle, char* buffer, size_t size) {
    return WithPackage(handle, [&](const QstPackage* package) { return CommonRoot(package, buffer, size); });
}

}  // extern "C"

namespace {

int CommonRoot(const QstPackage* package, char* buffer, size_t size) {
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

}  // namespace

extern "C" {

int QstExtractEntry(QstPackage* handle, size_t index, const char* path, QstProgress progress, void* context) {
    if (path == nullptr || path[0] == '\0') return QST_BAD_ARGUMENT;
    NativePath native;
    int result = qstsdk::NarrowToNative(path, &native);
    if (result != QST_OK) return result;
    return WhileExtracting(handle, [&](QstPackage* package) {
        return ExtractEntryNative(package, index, native, progress, context);
    });
}

int QstExtractEntryW(QstPackage* handle, size_t index, const wchar_t* path, QstProgress progress, void* context) {
    if (path == nullptr || path[0] == L'\0') return QST_BAD_ARGUMENT;
    NativePath native;
    int result = qstsdk::WideToNative(path, &native);
    if (result != QST_OK) return result;
    return WhileExtracting(handle, [&](QstPackage* package) {
        return ExtractEntryNative(package, index, native, progress, context);
    });
}

int QstExtractTree(QstPackage* handle, const char* root, const char* folder, QstProgress progress, void* context) {
    if (folder == nullptr) return QST_BAD_ARGUMENT;
    NativePath native;
    int result = qstsdk::NarrowToNative(folder, &native);
    if (result != QST_OK) return result;
    return WhileExtracting(handle, [&](QstPackage* package) {
        return ExtractTreeNative(package, root, native, progress, context);
    });
}

int QstExtractTreeW(QstPackage* handle, const char* root, const wchar_t* folder, QstProgress progress,
                    void* context) {
    if (folder == nullptr) return QST_BAD_ARGUMENT;
    NativePath native;
    int result = qstsdk::WideToNative(folder, &native);
    if (result != QST_OK) return result;
    return WhileExtracting(handle, [&](QstPackage* package) {
        return ExtractTreeNative(package, root, native, progress, context);
    });
}

}  // extern "C"

namespace {

// Well-formed UTF-8: no stray continuation byte, no overlong form, no
// surrogate, nothing above U+10FFFF.
bool IsUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        size_t extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : 4;
        if (extra == 4 || (extra > 0 && i + extra >= text.size())) return false;
        uint32_t c = extra == 0 ? b : b & (0x3F >> extra);
        for (size_t k = 1; k <= extra; k++) {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            c = (c << 6) | (next & 0x3F);
        }
        static const uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        if (c < kLeast[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------- the disk

#include "extract/extract_disk.h"

struct QstDisk {
    uint32_t magic;
    std::unique_ptr<extract::Disk> disk;
};

namespace {

constexpr uint32_t kDiskMagic = 0x4B534944;  // "DISK"

// The engine's result as the interface gives it: a name taken is a write
// that failed, and so is a file still held by another program.
int DiskResult(int result) {
    return result == extract::NAME_TAKEN || result == extract::HELD_FOR_NOW ? QST_WRITE_FAILED : result;
}

bool ValidDisk(const QstDisk* disk) { return disk != nullptr && disk->magic == kDiskMagic && disk->disk; }

int OpenDisk(int converted, const NativePath& root, QstDisk** disk) {
    if (converted != QST_OK) return converted;
    std::unique_ptr<extract::Disk> opened;
    int result = extract::Disk::Open(root, &opened);
    if (result != QST_OK) return DiskResult(result);
    QstDisk* made = new (std::nothrow) QstDisk{kDiskMagic, std::move(opened)};
    if (made == nullptr) return QST_NO_MEMORY;
    *disk = made;
    return QST_OK;
}

struct CheckCall {
    QstDiskCheck check;
    void* context;
};

bool CallCheck(void* context, const void* bytes, size_t size) {
    const CheckCall* call = static_cast<const CheckCall*>(context);
    return call->check(call->context, bytes, size) != 0;
}

}  // namespace

extern "C" {

int QstCheckRelativePath(const char* path) {
    if (path == nullptr) return QST_BAD_ARGUMENT;
    std::string text = path;
    if (!IsUtf8(text)) return QST_BAD_PATH;
    std::vector<std::string> components;
    std::string reason;
    if (!extract::SplitRelativeName(text, &components, &reason)) return QST_UNSAFE_NAME;
    // The engine's device rule knows the superscript digits as the ANSI
    // code pages write them (one byte); in UTF-8 they take two. Checked once
    // more with each written the ANSI way, which only that rule can notice.
    std::string narrowed;
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (static_cast<unsigned char>(text[i]) == 0xC2 && (next == 0xB9 || next == 0xB2 || next == 0xB3)) {
            narrowed += static_cast<char>(next);
            i++;
        } else {
            narrowed += text[i];
        }
    }
    if (narrowed != text && !extract::SplitRelativeName(narrowed, &components, &reason)) return QST_UNSAFE_NAME;
    return QST_OK;
}

int QstDiskOpen(const char* root, QstDisk** disk) {
    if (root == nullptr || disk == nullptr || *root == '\0') return QST_BAD_ARGUMENT;
    *disk = nullptr;
    NativePath native;
    return OpenDisk(qstsdk::NarrowToNative(root, &native), native, disk);
}

int QstDiskOpenW(const wchar_t* root, QstDisk** disk) {
    if (root == nullptr || disk == nullptr || *root == L'\0') return QST_BAD_ARGUMENT;
    *disk = nullptr;
    NativePath native;
    return OpenDisk(qstsdk::WideToNative(root, &native), native, disk);
}

int QstDiskClose(QstDisk* disk) {
    if (disk == nullptr || disk->magic != kDiskMagic) return QST_INVALID_HANDLE;
    disk->magic = 0;
    delete disk;
    return QST_OK;
}

int QstDiskKind(QstDisk* disk, const char* path, int* kind) {
    if (path == nullptr || kind == nullptr) return QST_BAD_ARGUMENT;
    if (!ValidDisk(disk)) return QST_INVALID_HANDLE;
    extract::DiskKind found = extract::DiskKind::NONE;
    int result = disk->disk->KindOf(path, &found);
    *kind = static_cast<int>(found);
    return DiskResult(result);
}

int QstDiskMakeFolder(QstDisk* disk, const char* path) {
    if (path == nullptr) return QST_BAD_ARGUMENT;
    return ValidDisk(disk) ? DiskResult(disk->disk->MakeFolder(path)) : QST_INVALID_HANDLE;
}

int QstDiskMove(QstDisk* disk, const char* from, const char* to) {
    if (from == nullptr || to == nullptr) return QST_BAD_ARGUMENT;
    return ValidDisk(disk) ? DiskResult(disk->disk->Move(from, to)) : QST_INVALID_HANDLE;
}

int QstDiskCopy(QstDisk* disk, const char* from, const char* to) {
    if (from == nullptr || to == nullptr) return QST_BAD_ARGUMENT;
    return ValidDisk(disk) ? DiskResult(disk->disk->Copy(from, to)) : QST_INVALID_HANDLE;
}

int QstDiskRemoveFile(QstDisk* disk, const char* path, QstDiskCheck check, void* context) {
    if (path == nullptr) return QST_BAD_ARGUMENT;
    if (!ValidDisk(disk)) return QST_INVALID_HANDLE;
    CheckCall call{check, context};
    return DiskResult(disk->disk->RemoveFile(path, check != nullptr ? CallCheck : nullptr, &call));
}

int QstDiskRemoveFiles(QstDisk* disk, size_t count, const char* const* paths, QstDiskCheck check,
                       void* const* contexts, int* results) {
    if (count > 0 && (paths == nullptr || results == nullptr)) return QST_BAD_ARGUMENT;
    for (size_t i = 0; i < count; i++) {
        if (paths[i] == nullptr) return QST_BAD_ARGUMENT;
    }
    if (!ValidDisk(disk)) return QST_INVALID_HANDLE;
    std::vector<CheckCall> calls;
    std::vector<void*> callContexts;
    try {
        calls.resize(count);
        callContexts.resize(count);
    } catch (const std::bad_alloc&) {
        return QST_NO_MEMORY;
    }
    for (size_t i = 0; i < count; i++) {
        calls[i] = CheckCall{check, contexts != nullptr ? contexts[i] : nullptr};
        callContexts[i] = &calls[i];
    }
    int first = disk->disk->RemoveFiles(count, paths, check != nullptr ? CallCheck : nullptr, callContexts.data(), results);
    for (size_t i = 0; i < count; i++) results[i] = DiskResult(results[i]);
    return DiskResult(first);
}

int QstDiskRemoveFolder(QstDisk* disk, const char* path) {
    if (path == nullptr) return QST_BAD_ARGUMENT;
    return ValidDisk(disk) ? DiskResult(disk->disk->RemoveFolder(path)) : QST_INVALID_HANDLE;
}

int QstDiskRemoveFolders(QstDisk* disk, size_t count, const char* const* paths, int* results) {
    if (count > 0 && (paths == nullptr || results == nullptr)) return QST_BAD_ARGUMENT;
    for (size_t i = 0; i < count; i++) {
        if (paths[i] == nullptr) return QST_BAD_ARGUMENT;
    }
    if (!ValidDisk(disk)) return QST_INVALID_HANDLE;
    int first = disk->disk->RemoveFolders(count, paths, results);
    for (size_t i = 0; i < count; i++) results[i] = DiskResult(results[i]);
    return DiskResult(first);
}

int QstDiskRemoveTree(QstDisk* disk, const char* path) {
    if (path == nullptr) return QST_BAD_ARGUMENT;
    return ValidDisk(disk) ? DiskResult(disk->disk->RemoveTree(path)) : QST_INVALID_HANDLE;
}

int QstDiskReadFile(QstDisk* disk, const char* path, size_t limit, QstDiskCheck reader, void* context) {
    if (path == nullptr || reader == nullptr) return QST_BAD_ARGUMENT;
    if (!ValidDisk(disk)) return QST_INVALID_HANDLE;
    std::string bytes;
    int result;
    try {
        result = disk->disk->ReadFile(path, limit, &bytes);
    } catch (const std::bad_alloc&) {
        return QST_NO_MEMORY;
    }
    if (result != QST_OK) return DiskResult(result);
    if (!bytes.empty() && reader(context, bytes.data(), bytes.size()) == 0) return QST_OK;
    reader(context, nullptr, 0);
    return QST_OK;
}

int QstDiskWriteFile(QstDisk* disk, const char* path, const void* bytes, size_t size, unsigned flags) {
    if (path == nullptr || (bytes == nullptr && size > 0)) return QST_BAD_ARGUMENT;
    if (!ValidDisk(disk)) return QST_INVALID_HANDLE;
    std::string text(static_cast<const char*>(bytes), size);
    return DiskResult(disk->disk->WriteFile(path, text, (flags & QST_DISK_APPEND) != 0));
}

}  // extern "C"

// ---------------------------------------------------------------- target names

namespace {

// A native name as UTF-8: unchanged where native names are UTF-8, encoded
// from UTF-16 (pairs joined) where they are UTF-16.
std::string NativeToUtf8(const NativePath& native) {
    std::string text;
    for (size_t i = 0; i < native.size(); i++) {
        uint32_t c = static_cast<uint32_t>(native[i]);
        if (sizeof(native[0]) == 1) {
            text += static_cast<char>(native[i]);
            continue;
        }
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < native.size()) {
            uint32_t low = static_cast<uint32_t>(native[i + 1]);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i++;
            }
        }
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else if (c < 0x800) {
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            text += static_cast<char>(0xE0 | (c >> 12));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            text += static_cast<char>(0xF0 | (c >> 18));
            text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

// `name` below `root` decoded component by component in `codePage`.
int TargetPath(unsigned codePage, std::string root, const std::string& name, std::string* path) {
    while (!root.empty() && root.back() == '\\') root.pop_back();
    std::string relative = name;
    if (!root.empty()) {
        if (name.size() <= root.size() + 1 || name[root.size()] != '\\' ||
            !EqualIgnoringCase(name.substr(0, root.size()).c_str(), root.c_str())) {
            return QST_NO_ENTRY;
        }
        relative = name.substr(root.size() + 1);
    }
    path->clear();
    for (size_t start = 0;;) {
        size_t slash = relative.find('\\', start);
        std::string component = relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        NativePath native;
        if (!component.empty() && extract::ComponentToNative(codePage, component, &native) != extract::OK) {
            return QST_BAD_PATH;
        }
        *path += NativeToUtf8(native);
        if (slash == std::string::npos) return QST_OK;
        *path += '\\';
        start = slash + 1;
    }
}

}  // namespace

extern "C" int QstGetTargetPath(const QstPackage* handle, const char* root, const char* name, char* buffer,
                                size_t size) {
    if (root == nullptr || name == nullptr || buffer == nullptr) return QST_BAD_ARGUMENT;
    return WithPackage(handle, [&](const QstPackage* package) {
        std::string path;
        int result;
        try {
            result = TargetPath(package->codePage, root, name, &path);
        } catch (const std::bad_alloc&) {
            return static_cast<int>(QST_NO_MEMORY);
        }
        if (result != QST_OK) return result;
        if (path.size() + 1 > size) return static_cast<int>(QST_BAD_PATH);
        memcpy(buffer, path.c_str(), path.size() + 1);
        return static_cast<int>(QST_OK);
    });
}

extern "C" uint64_t QstAddContentHash(uint64_t hash, const void* bytes, size_t length) {
    return length == 0 ? hash : extract::AddContentHash(hash, bytes, length);
}
