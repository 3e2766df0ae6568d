// The C interface over the package library: handles, the entry walk, safe
// extraction into files and folders of the caller's choice, and results per
// call instead of the library's process-wide ArchiveError.
//
// The library keeps its last error in one process-wide value, so every call
// into it runs under one lock and reads the error right after the call that
// set it. A tree extraction on several threads holds that lock for the whole
// call; its workers each use an archive object of their own (the first the
// package's), and the code of an entry that failed on a worker is learnt by
// extracting it once more alone (see ExtractInParallel). Nothing here
// includes a system header: the file system is reached through
// sdk_platform.h.
#include "qstpkg.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <unordered_set>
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
    bool volumes;                      // some entry goes on into a further volume
    unsigned threads;                  // QstSetExtractThreads; 0: one per core
    std::atomic<bool> extracting;
};

namespace {

std::recursive_mutex libraryLock;

// Lets the library's callback reach the worker whose extraction it reports
// on; one per thread, as each worker thread runs its own extraction.
struct Worker;
thread_local Worker* current = nullptr;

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
    // Case folded as the C library does it: names that differ only in case are one file on Windows.
    for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return text;
}

const char* StoredName(const ArchiveEntry* node) {
    if (node->longName != nullptr && node->longName[0] != '\0') return node->longName;
    return node->shortName != nullptr ? node->shortName : "";
}

// The only place that walks the library's entry list.
void CollectEntries(PackageArchive* archive, std::vector<ArchiveEntry*>* nodes) {
    nodes->clear();
    for (ArchiveEntry* node = FirstEntry(archive); node != nullptr; node = NextEntry(node)) nodes->push_back(node);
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
        if (copy.info.continues) package->volumes = true;
    }
}

// After an entry that went on into further volumes the library holds the
// last volume's directory: the first one is read again (the same entries,
// in the same order). Without it the handle is left without an archive.
void ReturnToFirstVolume(QstPackage* package) {
    CloseArchive(package->archive);
    package->archive = OpenArchive(package->path.c_str(), OPEN_NEVER_CREATE | OPEN_READ_ONLY, Callback);
    package->nodes.clear();
    if (package->archive != nullptr) CollectEntries(package->archive, &package->nodes);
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
        CollectEntries(package->archive, &package->nodes);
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
    if (package->archive != nullptr) {
        std::lock_guard<std::recursive_mutex> hold(libraryLock);
        CloseArchive(package->archive);
    }
    delete package;
}

int OpenHandle(const NativePath& path, QstPackage** handle) {
    QstPackage* package = nullptr;
    int result = OpenNative(path, &package);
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

// What a worker tells the caller: an entry starts (entryDone 0), more of
// its content is written, or it is complete.
struct Event {
    size_t entry;
    const char* name;
    uint64_t entryDone;
    uint64_t entrySize;
    uint64_t added;  // content bytes since the worker's last event
    bool finished;
};

// One call's extraction: what it reports, what it created, how it ended.
// The progress callback runs on the caller's thread only (a setup program
// sends messages to its window from there); workers on other threads queue
// their events for it.
struct Extraction {
    QstPackage* package;
    QstProgress progress;
    void* context;
    QstProgressInfo info;
    bool threaded;
    std::atomic<bool> stop{false};  // cancelled or failed: every worker ends
    bool cancelled = false;         // the callback asked to stop
    std::mutex lock;                // guards what follows, when threaded
    std::condition_variable changed;
    std::deque<Event> events;
    unsigned running = 0;
    std::vector<NativePath> createdFiles;
    std::vector<NativePath> createdFolders;

    // Tells the caller; false when the extraction is to stop.
    bool Deliver(const Event& event) {
        if (stop) return false;
        info.entry = event.entry;
        info.name = event.name;
        info.entryDone = event.entryDone;
        info.entrySize = event.entrySize;
        info.done += event.added;
        if (event.finished) info.entriesDone++;
        if (progress == nullptr) return true;
        if (progress(context, &info) != 0) {
            // Asked to stop when everything is written: nothing to undo.
            if (event.finished && info.entriesDone == info.entriesTotal) return true;
            cancelled = true;
            stop = true;
        }
        return !stop;
    }

    // From a worker: delivered at once on the caller's thread, queued for it
    // from any other.
    bool Post(const Event& event) {
        if (!threaded) return Deliver(event);
        if (progress == nullptr) return !stop;  // nobody to tell
        // No wake-up per event: the caller's thread collects them in batches
        // (kBatchInterval), as each wake-up is a call into the system.
        std::lock_guard<std::mutex> hold(lock);
        events.push_back(event);
        return !stop;
    }

    void Created(const NativePath& file) {
        std::unique_lock<std::mutex> hold(lock, std::defer_lock);
        if (threaded) hold.lock();
        createdFiles.push_back(file);
    }

    // Removes what this call created, newest first.
    void RollBack() {
        for (auto file = createdFiles.rbegin(); file != createdFiles.rend(); ++file) qstsdk::RemoveFile(*file);
        for (auto folder = createdFolders.rbegin(); folder != createdFolders.rend(); ++folder) {
            qstsdk::RemoveFolder(*folder);
        }
    }
};

// One thread's share of an extraction, with the archive object it reads:
// the package's own, or one opened on the same file for this worker alone.
struct Worker {
    Extraction* extraction;
    unsigned number;
    PackageArchive* own;
    std::vector<ArchiveEntry*> nodes;  // own's entries
    Event event;                       // the entry being written
    bool lost = false;                 // own could not be opened again: no archive to read
    bool movedOn = false;              // the entry being written led into another volume

    ~Worker() {
        if (own != nullptr) CloseArchive(own);
    }
    PackageArchive* Archive() const {
        if (lost) return nullptr;
        return own != nullptr ? own : extraction->package->archive;
    }
    ArchiveEntry* Node(size_t index) const { return own != nullptr ? nodes[index] : extraction->package->nodes[index]; }
};

int32_t Callback(int32_t code, void* data, uint32_t) {
    Worker* worker = current;
    if (code == ARCHIVE_NEXT_VOLUME && worker == nullptr) return 0;
    if (code == ARCHIVE_NEXT_VOLUME) {
        // The library has closed the volume, and released its nodes, by now.
        worker->movedOn = true;
        VolumeRequest* request = static_cast<VolumeRequest*>(data);
        std::string next = VolumePath(worker->extraction->package->path, request->volumeNumber);
        if (next.size() >= sizeof request->name) return 0;
        memcpy(request->name, next.c_str(), next.size() + 1);
        return 1;
    }
    if (code != ARCHIVE_PROGRESS || worker == nullptr) return 1;
    const ProgressRecord* record = static_cast<const ProgressRecord*>(data);
    Event& event = worker->event;
    bool stop = worker->extraction->stop;
    if (record->done <= event.entryDone) return stop ? ARCHIVE_CANCEL : 1;  // nothing new to say
    event.added += record->done - event.entryDone;
    event.entryDone = record->done;
    // The library reports an entry's end itself; that report is made once,
    // by ExtractOne, after the content has been checked.
    if (record->finished || record->done == event.entrySize) return stop ? ARCHIVE_CANCEL : 1;
    bool goOn = worker->extraction->Post(event);
    event.added = 0;
    return goOn ? 1 : ARCHIVE_CANCEL;
}

// Opens a new file beside `path`, which is taken, to take its place when
// complete: *existed tells whether a file was there to replace (the name
// may have come free meanwhile). QST_OK with *stream and *temporary set, or
// the result that refuses `path`.
int OpenBeside(const Worker* worker, const NativePath& path, NativePath* temporary, bool* existed, FILE** stream) {
    PathKind kind = qstsdk::Inspect(path);
    if (kind == PathKind::Link) return QST_LINK_IN_TARGET;
    if (kind == PathKind::Directory || kind == PathKind::Other) return QST_WRITE_FAILED;
    *existed = kind != PathKind::Missing;
    NativePath folder = qstsdk::ParentPath(path);
    // Workers start at different numbers so that they rarely meet on a name.
    for (unsigned n = 0; n < kTemporaryAttempts; n++) {
        *temporary = qstsdk::TemporaryName(folder, worker->number * kTemporaryAttempts + n);
        int result = QST_WRITE_FAILED;
        *stream = qstsdk::CreateNewFile(*temporary, 0, &result);
        if (*stream != nullptr) return QST_OK;
        if (result != qstsdk::kNameTaken) return result;
    }
    return QST_WRITE_FAILED;
}

// Writes entry `index` into `path`. A free name is written in place, with
// the entry's attribute bits from the start: there is nothing to keep, and
// on failure the new file is removed again. A taken one (or one that could
// not be created) goes the careful way: through a new file beside it that
// takes its place only when complete and correct.
// kUnknownFailure: the library failed on a worker thread, where its last
// error cannot be read.
constexpr int kUnknownFailure = -1;

int ExtractOne(Worker* worker, size_t index, const NativePath& path) {
    Extraction* extraction = worker->extraction;
    QstPackage* package = extraction->package;
    if (worker->Archive() == nullptr) return QST_CANNOT_OPEN;
    // The library's node is gone once the entry has led into another
    // volume: what is needed of the entry comes from the copy.
    const QstEntryInfo& entry = package->entries[index].info;
    worker->event = Event{index, entry.name, 0, entry.size, 0, false};
    if (!extraction->Post(worker->event)) return QST_CANCELLED;

    uint32_t attributes = entry.attributes & APPLIED_ATTRIBUTES;
    int result = QST_WRITE_FAILED;
    FILE* stream = qstsdk::CreateNewFile(path, attributes, &result);
    bool inPlace = stream != nullptr;
    bool existed = false;
    NativePath written = path;  // the file being written, removed on failure
    if (!inPlace) {
        result = OpenBeside(worker, path, &written, &existed, &stream);
        if (result != QST_OK) return result;
    }

    ArchiveFile* target = static_cast<ArchiveFile*>(malloc(sizeof(ArchiveFile)));
    if (target == nullptr) {
        fclose(stream);
        qstsdk::RemoveFile(written);
        return QST_NO_MEMORY;
    }
    target->stream = stream;
    target->buffer = nullptr;
    SetFileBuffering(target, nullptr, _IOFBF, 1 << 16);

    Worker* outer = current;
    current = worker;
    errno = 0;
    worker->movedOn = false;
    int extracted = ExtractEntryAt(worker->Archive(), worker->Node(index), nullptr, target);
    uint32_t archiveError = extraction->threaded ? ARCHIVE_OK : GetArchiveError();
    current = outer;
    // An entry that led into another volume released the nodes of the
    // object that read it: the first volume is read again.
    if (worker->movedOn && worker->own == nullptr) {
        ReturnToFirstVolume(package);
    } else if (worker->movedOn) {
        CloseArchive(worker->own);
        worker->own = OpenArchive(package->path.c_str(), OPEN_NEVER_CREATE | OPEN_READ_ONLY, Callback);
        worker->nodes.clear();
        if (worker->own != nullptr) CollectEntries(worker->own, &worker->nodes);
        worker->lost = worker->nodes.size() != package->nodes.size();
    }
    // A failed last flush fails the extraction too (code 8), but the close is
    // ours, and only errno, read here, tells a full disk from another write
    // failure.
    bool writeFailed = fflush(stream) != 0 || ferror(stream) != 0;
    int writeErrno = errno;
    if (CloseArchiveFile(target) != 0) writeFailed = true;

    if (extraction->stop) {
        result = QST_CANCELLED;
    } else if (writeFailed) {
        result = qstsdk::WriteFailure(writeErrno, qstsdk::ParentPath(path), entry.size - worker->event.entryDone);
    } else if (!extracted) {
        result = extraction->threaded ? kUnknownFailure : FromArchiveError(archiveError);
    } else {
        result = QST_OK;
    }
    if (result == QST_OK && !inPlace) {
        result = qstsdk::ReplaceWith(written, path);
        if (result == QST_OK) qstsdk::ApplyAttributes(path, attributes);
    } else if (result == QST_OK && !qstsdk::CreationSetsAttributes(attributes)) {
        qstsdk::ApplyAttributes(path, attributes);
    }
    if (result != QST_OK) {
        qstsdk::RemoveFile(written);
        return result;
    }
    if (!existed) extraction->Created(path);
    worker->event.added += entry.size - worker->event.entryDone;
    worker->event.entryDone = entry.size;
    worker->event.finished = true;
    return extraction->Post(worker->event) ? QST_OK : QST_CANCELLED;
}

// Runs `work` for one extraction call on `package`, with the lock held; the
// caller has set the busy mark (WhileExtracting).
template <typename Work>
int RunExtraction(QstPackage* package, QstProgress progress, void* context, Work work) {
    if (package == nullptr || package->archive == nullptr) return QST_INVALID_HANDLE;
    std::lock_guard<std::recursive_mutex> hold(libraryLock);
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
    if (package->archive == nullptr && result == QST_OK) result = QST_CANNOT_OPEN;
    return result;
}

int ExtractEntryNative(QstPackage* package, size_t index, const NativePath& path, QstProgress progress,
                       void* context) {
    if (package != nullptr && package->archive != nullptr && index >= package->nodes.size()) return QST_NO_ENTRY;
    return RunExtraction(package, progress, context, [&](Extraction* extraction) -> int {
        extraction->info.total = package->entries[index].info.size;
        extraction->info.entriesTotal = 1;
        Worker worker{extraction, 0, nullptr, {}, {}};
        return ExtractOne(&worker, index, path);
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
    NativePath path;
};

// Makes the folders of `components` but the last below `folder`, never
// through a link; returns the file's path in *path. `known` holds the
// folders this call has already found or made, so each is looked at once:
// made first, and only a name that is taken is looked at (a folder made
// here cannot be a link).
int PrepareFolders(Extraction* extraction, const NativePath& folder, const std::vector<NativePath>& components,
                   std::unordered_set<NativePath>* known, NativePath* path) {
    NativePath at = folder;
    for (size_t i = 0; i + 1 < components.size(); i++) {
        at = qstsdk::JoinPath(at, components[i]);
        if (known->count(at) != 0) continue;
        int made = qstsdk::MakeFolder(at);
        if (made == QST_OK) {
            extraction->createdFolders.push_back(at);
        } else if (made != qstsdk::kNameTaken) {
            return made;
        } else {
            PathKind kind = qstsdk::Inspect(at);
            if (kind == PathKind::Link) return QST_LINK_IN_TARGET;
            if (kind != PathKind::Directory) return QST_WRITE_FAILED;
        }
        known->insert(at);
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
    if (made != QST_OK) return made == qstsdk::kNameTaken ? QST_WRITE_FAILED : made;
    extraction->createdFolders.push_back(folder);
    return QST_OK;
}

constexpr unsigned kMaxThreads = 8;
// How often the caller's thread hands the workers' events to the callback:
// often enough for a progress bar, seldom enough to cost nothing.
constexpr std::chrono::milliseconds kBatchInterval(10);

unsigned ThreadsFor(const QstPackage* package, size_t items) {
    // An entry that goes on into a further volume replaces the directory
    // the other entries' nodes belong to: such packages are read in order.
    if (package->volumes) return 1;
    unsigned threads = package->threads != 0 ? package->threads : std::thread::hardware_concurrency();
    threads = std::max(1u, std::min(threads, kMaxThreads));
    return static_cast<unsigned>(std::min<size_t>(threads, items));
}

int ExtractInOrder(Extraction* extraction, const std::vector<TreeItem>& items) {
    Worker worker{extraction, 0, nullptr, {}, {}};
    int result = QST_OK;
    for (size_t i = 0; i < items.size() && result == QST_OK; i++) result = ExtractOne(&worker, items[i].index, items[i].path);
    return result;
}

// The code of the entry that failed on a worker: the library's last error is
// one value for the whole process, which the other workers overwrite, so the
// entry is extracted once more, alone, with no other worker running.
int CodeOfFailure(Extraction* extraction, const TreeItem& item) {
    Extraction probe{};
    probe.package = extraction->package;
    Worker worker{&probe, 0, nullptr, {}, {}};
    int result = ExtractOne(&worker, item.index, item.path);
    extraction->createdFiles.insert(extraction->createdFiles.end(), probe.createdFiles.begin(),
                                    probe.createdFiles.end());
    return result == QST_OK ? QST_DAMAGED_DATA : result;  // failed only the first time: a read
}

// Extracts `items` on up to `threads` workers, each with an archive object
// of its own on the package's file (the first one the package's), taking
// entries in order. The caller's
// thread hands the workers' events to the progress callback meanwhile.
int ExtractInParallel(Extraction* extraction, const std::vector<TreeItem>& items, unsigned threads) {
    QstPackage* package = extraction->package;
    std::vector<std::unique_ptr<Worker>> workers;
    // The first worker reads through the package's own archive object,
    // which the caller's thread leaves alone meanwhile: one reading of the
    // directory fewer.
    workers.emplace_back(new Worker{extraction, 0, nullptr, {}, {}});
    for (unsigned i = 1; i < threads; i++) {
        PackageArchive* own = OpenArchive(package->path.c_str(), OPEN_NEVER_CREATE | OPEN_READ_ONLY, Callback);
        if (own == nullptr) break;  // fewer workers, then
        workers.emplace_back(new Worker{extraction, i, own, {}, {}});
        CollectEntries(own, &workers.back()->nodes);
        if (workers.back()->nodes.size() != package->nodes.size()) return QST_CANNOT_OPEN;  // the file changed
    }
    if (workers.size() < 2) return ExtractInOrder(extraction, items);

    extraction->threaded = true;
    std::atomic<size_t> next{0};
    size_t failedAt = items.size();  // the first entry in order that failed; under the lock
    int failure = QST_OK;
    auto run = [&](Worker* worker) {
        for (size_t k; !extraction->stop && (k = next++) < items.size();) {
            int result = QST_NO_MEMORY;
            try {
                result = ExtractOne(worker, items[k].index, items[k].path);
            } catch (const std::bad_alloc&) {
            }
            if (result == QST_OK) continue;
            std::lock_guard<std::mutex> hold(extraction->lock);
            // A worker stopped by another's failure or by the caller says
            // QST_CANCELLED: not a failure of its own.
            if (result != QST_CANCELLED && k < failedAt) {
                failedAt = k;
                failure = result;
            }
            extraction->stop = true;
            break;
        }
        std::lock_guard<std::mutex> hold(extraction->lock);
        extraction->running--;
        extraction->changed.notify_one();
    };

    std::vector<std::thread> started;
    extraction->running = static_cast<unsigned>(workers.size());
    for (size_t i = 0; i < workers.size(); i++) {
        try {
            started.emplace_back(run, workers[i].get());
        } catch (const std::exception&) {
            std::lock_guard<std::mutex> hold(extraction->lock);
            extraction->running -= static_cast<unsigned>(workers.size() - i);  // the others take their share
            break;
        }
    }
    if (started.empty()) {
        extraction->threaded = false;
        return ExtractInOrder(extraction, items);
    }

    std::unique_lock<std::mutex> hold(extraction->lock);
    for (;;) {
        extraction->changed.wait_for(hold, kBatchInterval, [extraction] { return extraction->running == 0; });
        if (extraction->events.empty()) {
            if (extraction->running == 0) break;
            continue;
        }
        std::deque<Event> batch;
        batch.swap(extraction->events);
        hold.unlock();
        for (const Event& event : batch) {
            if (!extraction->Deliver(event)) break;
        }
        hold.lock();
    }
    hold.unlock();
    for (std::thread& thread : started) thread.join();
    extraction->threaded = false;

    if (extraction->cancelled) return QST_CANCELLED;
    if (failedAt == items.size()) return QST_OK;
    return failure != kUnknownFailure ? failure : CodeOfFailure(extraction, items[failedAt]);
}

int ExtractTreeNative(QstPackage* package, const char* root, const NativePath& folder, QstProgress progress,
                      void* context) {
    if (root == nullptr || root[0] == '\0' || folder.empty()) return QST_BAD_ARGUMENT;
    std::string stem = root;
    while (!stem.empty() && stem.back() == '\\') stem.pop_back();
    return RunExtraction(package, progress, context, [&](Extraction* extraction) -> int {
        // Every name is checked before anything is written; two entries that
        // would land on one path (names differing in case only, or a file
        // where another entry needs a folder) refuse the tree.
        std::vector<TreeItem> items;
        std::unordered_set<std::string> files, folders;
        for (size_t i = 0; i < package->nodes.size(); i++) {
            std::string relative;
            if (!BelowRoot(package->entries[i].name.c_str(), stem, &relative)) continue;
            std::vector<std::string> parts;
            if (!SafeComponents(relative, &parts)) return QST_UNSAFE_NAME;
            TreeItem item{i, {}, {}};
            std::string key;
            for (const std::string& part : parts) {
                if (!key.empty()) folders.insert(key);
                key += (key.empty() ? "" : "\\") + Upper(part);
                NativePath component;
                if (qstsdk::EntryNameToNative(part, &component) != QST_OK) return QST_UNSAFE_NAME;
                item.components.push_back(component);
            }
            if (!files.insert(key).second) return QST_NAME_CLASH;
            items.push_back(std::move(item));
            extraction->info.total += package->entries[i].info.size;
        }
        if (items.empty()) return QST_NO_ENTRY;
        for (const std::string& key : files) {
            if (folders.count(key) != 0) return QST_NAME_CLASH;
        }
        extraction->info.entriesTotal = items.size();
        // Folders first, in order, so that the workers only write files.
        int result = MakeFolderPath(extraction, folder);
        std::unordered_set<NativePath> known;
        for (size_t i = 0; i < items.size() && result == QST_OK; i++) {
            result = PrepareFolders(extraction, folder, items[i].components, &known, &items[i].path);
        }
        if (result != QST_OK) return result;
        unsigned threads = ThreadsFor(package, items.size());
        return threads > 1 ? ExtractInParallel(extraction, items, threads) : ExtractInOrder(extraction, items);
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
    default: return "unknown error";
    }
}

int QstOpenPackage(const char* path, QstPackage** package) {
    if (path == nullptr || package == nullptr) return QST_BAD_ARGUMENT;
    *package = nullptr;
    NativePath native;
    int result = qstsdk::NarrowToNative(path, &native);
    return result != QST_OK ? result : OpenHandle(native, package);
}

int QstOpenPackageW(const wchar_t* path, QstPackage** package) {
    if (path == nullptr || package == nullptr) return QST_BAD_ARGUMENT;
    *package = nullptr;
    NativePath native;
    int result = qstsdk::WideToNative(path, &native);
    return result != QST_OK ? result : OpenHandle(native, package);
}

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
