// The C interface over the package library: handles, the entry walk, and
// extraction into files and folders of the caller's choice through the
// extraction engine (extract/), with results per call.
//
// Every extraction carries its own context: the library's per-call entry
// point reports progress to the worker that asked and returns that call's
// code, so workers on several threads need no lock and no second run to
// learn why an entry failed. Only the open still reads the library's
// process-wide ArchiveError, under one lock around the open. Nothing here
// includes a system header: paths are converted through sdk_platform.h, and
// the file system is reached through the engine.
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
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_block.h"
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
    std::vector<ArchiveEntry*> nodes;  // the first volume's entries, EndRecord left out
    std::vector<EntryCopy> entries;    // the same, copied
    bool volumes;                      // some entry goes on into a further volume
    unsigned threads;                  // QstSetExtractThreads; 0: one per core
    unsigned codePage;                 // of the stored names (QstSetCodePage)
    unsigned flags;                    // QstSetExtractFlags
    std::atomic<bool> extracting;
};

namespace {

// The open reads the library's process-wide ArchiveError right after it.
std::mutex openLock;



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
    package->archive = OpenArchive(package->path.c_str(), OPEN_NEVER_CREATE | OPEN_READ_ONLY, nullptr);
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

int OpenNarrow(const std::string& path, QstPackage** result) {
    QstPackage* package = new (std::nothrow) QstPackage();
    if (package == nullptr) return QST_NO_MEMORY;
    std::unique_lock<std::mutex> hold(openLock);
    package->archive = OpenArchive(path.c_str(), OPEN_NEVER_CREATE | OPEN_READ_ONLY, nullptr);
    if (package->archive == nullptr) {
        int error = extract::FromArchiveError(GetArchiveError());
        hold.unlock();
        delete package;
        return error == QST_OK ? QST_CANNOT_OPEN : error;
    }
    package->path = path;
    package->codePage = qstsdk::EntryCodePage();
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
    if (package->archive != nullptr) CloseArchive(package->archive);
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

constexpr bool Same(int a, int b) { return a == b; }
static_assert(Same(QST_UNSAFE_NAME, extract::UNSAFE_NAME) && Same(QST_LINK_IN_TARGET, extract::LINK_IN_TARGET) &&
                  Same(QST_DISK_FULL, extract::DISK_FULL) && Same(QST_NAME_CLASH, extract::NAME_CLASH) &&
                  Same(QST_CANCELLED, extract::CANCELLED) && Same(QST_WRITE_FAILED, extract::WRITE_FAILED) &&
                  Same(QST_ACCESS_DENIED, extract::ACCESS_DENIED) && Same(QST_BAD_PATH, extract::BAD_PATH),
              "the engine's results are handed on as they are");

// How long the progress callback may keep the caller's thread before the
// workers wait for it (see Extraction::HeldUp).
constexpr std::chrono::milliseconds kHoldAfter(50);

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

// How often the caller's thread hands the workers' events to the callback:
// often enough for a progress bar, seldom enough to cost nothing.
constexpr std::chrono::milliseconds kBatchInterval(10);

// What a removal report names: a file's entry, or a folder by its stored
// name (entry SIZE_MAX).
struct RemovalName {
    size_t entry;
    std::string folder;
};

// One call's extraction: what it reports, where it writes, how it ended.
// The progress callback runs on the caller's thread only (a setup program
// sends messages to its window from there); workers on other threads queue
// their events for it.
struct Extraction {
    QstPackage* package;
    QstProgress progress;
    void* context;
    QstProgressInfo info;
    std::unique_ptr<extract::Target> target;
    bool threaded = false;
    std::atomic<bool> stop{false};  // cancelled or failed: every worker ends
    bool cancelled = false;         // the callback asked to stop
    std::mutex lock;                // guards what follows, when threaded
    std::condition_variable changed;
    std::deque<Event> events;
    unsigned running = 0;
    // When the caller's callback began, while it runs (threaded); workers
    // hold at their next report once it has run for kHoldAfter.
    std::atomic<int64_t> reportSince{0};
    std::condition_variable reported;

    // With QST_REPORT_REMOVAL: what the call writes, by its path below the
    // target, and the name of whatever is not found there.
    std::map<NativePath, RemovalName> removalNames;
    std::string removalRoot;
    QstProgressInfo removalStart{};
    std::chrono::steady_clock::time_point lastRemovalReport;

    bool ReportsRemoval() const { return progress != nullptr && (package->flags & QST_REPORT_REMOVAL) != 0; }

    // Removes what the call created, telling the caller when asked to.
    void RollBack() {
        if (!ReportsRemoval()) return target->RollBack();
        removalStart = info;
        target->RollBack({Removed, this});
    }

    // One object removed: reported at the first, then once a batch
    // interval, and at the last, with the counts falling to 0.
    static void Removed(void* context, const NativePath& path, size_t removed, size_t total) {
        Extraction* extraction = static_cast<Extraction*>(context);
        auto now = std::chrono::steady_clock::now();
        if (removed != 1 && removed != total && now - extraction->lastRemovalReport < kBatchInterval) return;
        extraction->lastRemovalReport = now;
        QstProgressInfo& info = extraction->info;
        const QstProgressInfo& start = extraction->removalStart;
        auto known = extraction->removalNames.find(path);
        bool file = known != extraction->removalNames.end() && known->second.entry != SIZE_MAX;
        info.entry = file ? known->second.entry : SIZE_MAX;
        info.name = file ? extraction->package->entries[info.entry].name.c_str()
                  : known != extraction->removalNames.end() ? known->second.folder.c_str()
                                                             : extraction->removalRoot.c_str();
        info.entryDone = 0;
        info.entrySize = 0;
        uint64_t left = total - removed;
        // In long double: bytes times objects may not fit in 64 bits.
        info.done = static_cast<uint64_t>(static_cast<long double>(start.done) * left / total);
        info.entriesDone = static_cast<size_t>(static_cast<uint64_t>(start.entriesDone) * left / total);
        info.removing = 1;
        extraction->progress(extraction->context, &info);
    }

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
        if (CallProgress() != 0) {
            // Asked to stop when everything is written: nothing to undo.
            if (event.finished && info.entriesDone == info.entriesTotal) return true;
            cancelled = true;
            stop = true;
        }
        return !stop;
    }

    // The callback, marked as running for the workers when they run
    // beside it.
    int CallProgress() {
        if (!threaded) return progress(context, &info);
        reportSince = std::max<int64_t>(1, Now());
        int answer = progress(context, &info);
        std::lock_guard<std::mutex> hold(lock);
        reportSince = 0;
        reported.notify_all();
        return answer;
    }

    static int64_t Now() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // A callback that keeps the caller's thread (a question to the user,
    // say) holds the workers: they write nothing more until it returns.
    // Short reports (a progress bar) do not slow them down.
    bool HeldUp() const {
        int64_t since = reportSince;
        return since != 0 && Now() - since >= kHoldAfter.count();
    }

    // From a worker: delivered at once on the caller's thread, queued for it
    // from any other.
    bool Post(const Event& event) {
        if (!threaded) return Deliver(event);
        if (progress == nullptr) return !stop;  // nobody to tell
        // No wake-up per event: the caller's thread collects them in batches
        // (kBatchInterval), as each wake-up is a call into the system.
        std::unique_lock<std::mutex> hold(lock);
        events.push_back(event);
        while (!stop && HeldUp()) reported.wait_for(hold, kHoldAfter);
        return !stop;
    }
};

// One thread's share of an extraction, with the archive object it reads:
// the package's own, or one opened on the same file for this worker alone.
struct Worker {
    Extraction* extraction;
    PackageArchive* own;
    std::vector<ArchiveEntry*> nodes;  // own's entries
    Event event;                       // the entry being written
    bool lost = false;                 // own could not be opened again: no archive to read

    ~Worker() {
        if (own != nullptr) CloseArchive(own);
    }
    PackageArchive* Archive() const {
        if (lost) return nullptr;
        return own != nullptr ? own : extraction->package->archive;
    }
    ArchiveEntry* Node(size_t index) const { return own != nullptr ? nodes[index] : extraction->package->nodes[index]; }
};

// The library's progress reports of the entry a worker writes.
int32_t WorkerProgress(void* context, const ProgressRecord* record) {
    Worker* worker = static_cast<Worker*>(context);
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

// Where an entry goes: a folder of the target and a name in it.
struct TreeItem {
    size_t index;
    std::vector<NativePath> components;
    size_t folder;
    // Entries whose records point at this one's data with the same size and
    // CRC: written from this entry's bytes, which are decoded once.
    std::vector<TreeItem> copies;
    // Not empty: this item stands for a solid block, and these are its
    // entries, written from one decoding of the block.
    std::vector<TreeItem> block;
};

// Writes `copy` from the bytes of `from`, an entry just decoded and checked
// that shares its data; the copy's own time and attributes.
int WriteCopy(Worker* worker, extract::OutputFile* from, const TreeItem& copy) {
    Extraction* extraction = worker->extraction;
    const QstEntryInfo& entry = extraction->package->entries[copy.index].info;
    Event event{copy.index, entry.name, 0, entry.size, 0, false};
    if (!extraction->Post(event)) return QST_CANCELLED;
    uint32_t attributes = entry.attributes & APPLIED_ATTRIBUTES;
    extract::OutputFile file;
    int result = extraction->target->Create(copy.folder, copy.components.back(), attributes,
                                            extract::Target::Taken::REPLACE_FILE, &file);
    if (result != QST_OK) return result;
    FILE* in = from->file->stream;
    FILE* out = file.file->stream;
    errno = 0;
    bool read = fflush(in) == 0 && fseek(in, 0, SEEK_SET) == 0;
    bool written = true;
    uint64_t total = 0;
    std::vector<char> buffer(1 << 16);
    for (size_t got; read && written && (got = fread(buffer.data(), 1, buffer.size(), in)) > 0; total += got) {
        written = fwrite(buffer.data(), 1, got, out) == got;
    }
    read = read && ferror(in) == 0;
    written = written && fflush(out) == 0;
    int writeError = errno;
    if (extraction->stop) {
        result = QST_CANCELLED;
    } else if (!written) {
        result = extraction->target->WriteFailure(copy.folder, writeError, entry.size);
    } else if (!read || total != entry.size) {
        result = QST_WRITE_FAILED;
    }
    if (result != QST_OK) {
        extraction->target->Abandon(&file);
        return result;
    }
    SetFileModifiedTime(file.file, static_cast<time_t>(entry.modifiedTime));
    result = extraction->target->Commit(&file, attributes, entry.size);
    if (result != QST_OK) return result;
    event.added = entry.size;
    event.entryDone = entry.size;
    event.finished = true;
    return extraction->Post(event) ? QST_OK : QST_CANCELLED;
}

// Writes entry `index` as `name` in the target's `folder`: a free name in
// place, with the entry's attribute bits from the start; a taken one through
// a new file beside it that takes its place only when complete and correct.
// A full disk gives DISK_FULL whether the create, a write or the last flush
// meets it.
int ExtractOne(Worker* worker, size_t index, size_t folder, const NativePath& name,
               const std::vector<TreeItem>* copies = nullptr) {
    Extraction* extraction = worker->extraction;
    QstPackage* package = extraction->package;
    if (worker->Archive() == nullptr) return QST_CANNOT_OPEN;
    // The library's node is gone once the entry has led into another
    // volume: what is needed of the entry comes from the copy.
    const QstEntryInfo& entry = package->entries[index].info;
    worker->event = Event{index, entry.name, 0, entry.size, 0, false};
    if (!extraction->Post(worker->event)) return QST_CANCELLED;

    uint32_t attributes = entry.attributes & APPLIED_ATTRIBUTES;
    extract::OutputFile file;
    int result = extraction->target->Create(folder, name, attributes, extract::Target::Taken::REPLACE_FILE, &file);
    if (result != QST_OK) return result;

    extract::EntryCall call;
    call.firstVolume = package->path;
    call.progress = WorkerProgress;
    call.context = worker;
    errno = 0;
    uint32_t code = extract::ExtractEntryTo(worker->Archive(), worker->Node(index), file.file, &call);
    int writeError = errno;
    bool writeFailed = ferror(file.file->stream) != 0;
    // An entry that led into another volume released the nodes of the
    // object that read it: the first volume is read again.
    if (call.volumeChanges > 0 && worker->own == nullptr) {
        ReturnToFirstVolume(package);
    } else if (call.volumeChanges > 0) {
        CloseArchive(worker->own);
        worker->own = OpenArchive(package->path.c_str(), OPEN_NEVER_CREATE | OPEN_READ_ONLY, nullptr);
        worker->nodes.clear();
        if (worker->own != nullptr) CollectEntries(worker->own, &worker->nodes);
        worker->lost = worker->nodes.size() != package->nodes.size();
    }

    if (extraction->stop) {
        result = QST_CANCELLED;
    } else if (writeFailed || code == ARCHIVE_WRITE_FAILED) {
        result = extraction->target->WriteFailure(folder, writeError, entry.size);
    } else {
        result = extract::FromArchiveError(code);
    }
    if (result != QST_OK) {
        extraction->target->Abandon(&file);
        return result;
    }
    if (copies != nullptr) {
        for (const TreeItem& copy : *copies) {
            result = WriteCopy(worker, &file, copy);
            if (result != QST_OK) {
                extraction->target->Abandon(&file);
                return result;
            }
        }
    }
    result = extraction->target->Commit(&file, attributes, entry.size);
    if (result != QST_OK) return result;
    worker->event.added += entry.size - worker->event.entryDone;
    worker->event.entryDone = entry.size;
    worker->event.finished = true;
    return extraction->Post(worker->event) ? QST_OK : QST_CANCELLED;
}

// One entry of a solid block being written.
struct BlockOutput {
    const TreeItem* item;
    extract::OutputFile file;
    bool open = false;
    Event event{};
};

// A solid block's decoding into its entries' files; the first failure stops it.
struct BlockWriting {
    Worker* worker;
    std::vector<BlockOutput> outputs;
    int result = QST_OK;
};

const QstEntryInfo& EntryOf(const BlockWriting* writing, const BlockOutput& out) {
    return writing->worker->extraction->package->entries[out.item->index].info;
}

// Starts the entry's file at its first bytes (or at its end, for an empty one).
bool OpenBlockOutput(BlockWriting* writing, BlockOutput* out) {
    if (out->open) return true;
    Extraction* extraction = writing->worker->extraction;
    const QstEntryInfo& entry = EntryOf(writing, *out);
    out->event = Event{out->item->index, entry.name, 0, entry.size, 0, false};
    if (!extraction->Post(out->event)) {
        writing->result = QST_CANCELLED;
        return false;
    }
    int result = extraction->target->Create(out->item->folder, out->item->components.back(),
                                            entry.attributes & APPLIED_ATTRIBUTES,
                                            extract::Target::Taken::REPLACE_FILE, &out->file);
    if (result != QST_OK) {
        writing->result = result;
        return false;
    }
    out->open = true;
    return true;
}

int BlockData(void* context, size_t index, const uint8_t* bytes, size_t length) {
    BlockWriting* writing = static_cast<BlockWriting*>(context);
    Extraction* extraction = writing->worker->extraction;
    if (writing->result != QST_OK) return 1;
    if (extraction->stop) {
        writing->result = QST_CANCELLED;
        return 1;
    }
    BlockOutput& out = writing->outputs[index];
    if (!OpenBlockOutput(writing, &out)) return 1;
    errno = 0;
    if (fwrite(bytes, 1, length, out.file.file->stream) != length) {
        writing->result = extraction->target->WriteFailure(out.item->folder, errno, EntryOf(writing, out).size);
        return 1;
    }
    out.event.entryDone += length;
    out.event.added += length;
    // The entry's end is reported once, when it is checked and in place.
    if (out.event.entryDone < out.event.entrySize) {
        if (!extraction->Post(out.event)) {
            writing->result = QST_CANCELLED;
            return 1;
        }
        out.event.added = 0;
    }
    return 0;
}

void BlockDone(void* context, size_t index, uint32_t code) {
    BlockWriting* writing = static_cast<BlockWriting*>(context);
    Extraction* extraction = writing->worker->extraction;
    BlockOutput& out = writing->outputs[index];
    if (writing->result == QST_OK && code != ARCHIVE_OK) {
        writing->result = extraction->stop ? QST_CANCELLED : extract::FromArchiveError(code);
    }
    if (writing->result != QST_OK || !OpenBlockOutput(writing, &out)) return;
    const QstEntryInfo& entry = EntryOf(writing, out);
    out.open = false;
    int result = QST_OK;
    for (const TreeItem& copy : out.item->copies) {
        result = WriteCopy(writing->worker, &out.file, copy);
        if (result != QST_OK) break;
    }
    if (result != QST_OK) {
        extraction->target->Abandon(&out.file);
        writing->result = result;
        return;
    }
    // The time goes on after the last write, which the flush makes.
    errno = 0;
    if (fflush(out.file.file->stream) != 0) {
        int error = errno;
        extraction->target->Abandon(&out.file);
        writing->result = extraction->target->WriteFailure(out.item->folder, error, entry.size);
        return;
    }
    SetFileModifiedTime(out.file.file, static_cast<time_t>(entry.modifiedTime));
    result = extraction->target->Commit(&out.file, entry.attributes & APPLIED_ATTRIBUTES, entry.size);
    if (result != QST_OK) {
        writing->result = result;
        return;
    }
    out.event.added += entry.size - out.event.entryDone;
    out.event.entryDone = entry.size;
    out.event.finished = true;
    if (!extraction->Post(out.event)) writing->result = QST_CANCELLED;
}

// Writes the entries of one solid block (`members`, one volume) from one
// decoding of the block, up to the last byte any of them needs, through the
// worker's own file handle; each entry with the safety of ExtractOne.
int ExtractBlock(Worker* worker, const std::vector<TreeItem>& members) {
    PackageArchive* archive = worker->Archive();
    if (archive == nullptr || archive->file == nullptr) return QST_CANNOT_OPEN;
    const ArchiveEntry* first = worker->Node(members.front().index);
    BlockWriting writing{worker, {}, QST_OK};
    std::vector<BlockEntry> wanted;
    for (const TreeItem& member : members) {
        const ArchiveEntry* node = worker->Node(member.index);
        wanted.push_back({node->extraWord, node->contentSize, node->dataCrc});
        writing.outputs.push_back(BlockOutput{&member, {}, false, {}});
    }
    uint32_t code = ARCHIVE_READ_FAILED;
    if (first->dataPosition <= 0x7FFFFFFFu &&
        SeekArchiveFile(archive->file, static_cast<long>(first->dataPosition), 0) == 0) {
        BlockInput input = ArchiveFileBlockInput(archive->file);
        BlockSink sink = {BlockData, BlockDone, &writing};
        code = DecodeBlock(&input, first->storedSize, wanted.data(), wanted.size(), false, &sink);
    }
    for (BlockOutput& out : writing.outputs) {
        if (out.open) worker->extraction->target->Abandon(&out.file);
    }
    if (writing.result != QST_OK) return writing.result;
    return code == ARCHIVE_OK ? QST_OK : extract::FromArchiveError(code);
}

// One item of the tree: a solid block's entries, or one entry with its copies.
int ExtractItem(Worker* worker, const TreeItem& item) {
    if (!item.block.empty()) return ExtractBlock(worker, item.block);
    return ExtractOne(worker, item.index, item.folder, item.components.back(), &item.copies);
}

// Runs `work` for one extraction call on `package`; the caller has set the
// busy mark (WhileExtracting). Removes what the call created when it fails.
template <typename Work>
int RunExtraction(QstPackage* package, QstProgress progress, void* context, Work work) {
    if (package == nullptr || package->archive == nullptr) return QST_INVALID_HANDLE;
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
    if (result != QST_OK && extraction.target != nullptr) extraction.RollBack();
    extraction.target.reset();
    if (package->archive == nullptr && result == QST_OK) result = QST_CANNOT_OPEN;
    return result;
}

int ExtractEntryNative(QstPackage* package, size_t index, const NativePath& path, QstProgress progress,
                       void* context) {
    if (package != nullptr && package->archive != nullptr && index >= package->nodes.size()) return QST_NO_ENTRY;
    NativePath parent, name;
    if (!extract::SplitNative(path, &parent, &name)) return QST_BAD_PATH;
    return RunExtraction(package, progress, context, [&](Extraction* extraction) -> int {
        // The file's own folder is the caller's choice: it must exist.
        int result = extract::Target::Open(parent, false, &extraction->target);
        if (result != QST_OK) return result;
        extraction->info.total = package->entries[index].info.size;
        extraction->info.entriesTotal = 1;
        if (extraction->ReportsRemoval()) extraction->removalNames[name] = RemovalName{index, std::string()};
        Worker worker{extraction, nullptr, {}, {}};
        size_t folder = 0;
        result = extraction->target->Folder({}, &folder);
        return result != QST_OK ? result : ExtractOne(&worker, index, folder, name);
    });
}

// ---------------------------------------------------------------- names

// The stored name's part below `root` ("C:\App" and "C:\App\bin\a.dll" give
// "bin\a.dll"); false when the name does not lie below the root.
bool BelowRoot(const char* name, const std::string& root, std::string* relative) {
    size_t length = root.size();
    if (strlen(name) <= length + 1 || name[length] != '\\') return false;
    if (!EqualIgnoringCase(std::string(name, length).c_str(), root.c_str())) return false;
    *relative = name + length + 1;
    return true;
}

constexpr unsigned kMaxThreads = 8;

unsigned ThreadsFor(const QstPackage* package, size_t items) {
    // An entry that goes on into a further volume replaces the directory
    // the other entries' nodes belong to: such packages are read in order.
    if (package->volumes) return 1;
    unsigned threads = package->threads != 0 ? package->threads : std::thread::hardware_concurrency();
    threads = std::max(1u, std::min(threads, kMaxThreads));
    return static_cast<unsigned>(std::min<size_t>(threads, items));
}

int ExtractInOrder(Extraction* extraction, const std::vector<TreeItem>& items) {
    Worker worker{extraction, nullptr, {}, {}};
    int result = QST_OK;
    for (size_t i = 0; i < items.size() && result == QST_OK; i++) {
        result = ExtractItem(&worker, items[i]);
    }
    return result;
}

// Extracts `items` on up to `threads` workers, each with an archive object
// of its own on the package's file (the first one the package's), taking
// entries in order. Each worker's call returns its own code; the first
// entry in order that failed gives the result. The caller's thread hands
// the workers' events to the progress callback meanwhile.
int ExtractInParallel(Extraction* extraction, const std::vector<TreeItem>& items, unsigned threads) {
    QstPackage* package = extraction->package;
    std::vector<std::unique_ptr<Worker>> workers;
    // The first worker reads through the package's own archive object,
    // which the caller's thread leaves alone meanwhile: one reading of the
    // directory fewer.
    workers.emplace_back(new Worker{extraction, nullptr, {}, {}});
    for (unsigned i = 1; i < threads; i++) {
        PackageArchive* own = OpenArchive(package->path.c_str(), OPEN_NEVER_CREATE | OPEN_READ_ONLY, nullptr);
        if (own == nullptr) break;  // fewer workers, then
        workers.emplace_back(new Worker{extraction, own, {}, {}});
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
                result = ExtractItem(worker, items[k]);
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
    return failedAt == items.size() ? QST_OK : failure;
}

// The items with those whose records share an earlier item's data (same
// place, stored size, method, content size and CRC, in one volume) moved
// into that item's copies: the data is decoded once, and the check of its
// size and CRC holds for every record that claims them.
std::vector<TreeItem> WithCopiesFolded(const QstPackage* package, std::vector<TreeItem> items) {
    std::map<std::tuple<uint32_t, uint32_t, uint16_t, uint32_t, uint32_t, uint32_t>, size_t> first;
    std::vector<TreeItem> folded;
    for (TreeItem& item : items) {
        const ArchiveEntry* node = package->nodes[item.index];
        bool whole = (node->flags & ENTRY_CONTINUED) == 0 && !package->volumes && node->contentSize > 0;
        auto key = std::make_tuple(node->dataPosition, node->storedSize, node->method, node->contentSize,
                                   node->dataCrc, node->method == METHOD_LZMA_BLOCK ? node->extraWord : 0);
        auto known = whole ? first.find(key) : first.end();
        if (known != first.end()) {
            folded[known->second].copies.push_back(std::move(item));
            continue;
        }
        if (whole) first.emplace(key, folded.size());
        folded.push_back(std::move(item));
    }
    return folded;
}

// The items that lie in one solid block (one volume, the same data) gathered
// into one item, in the place of the block's first: each block is decoded
// once, and blocks go to the workers as entries do.
std::vector<TreeItem> WithBlocksGathered(const QstPackage* package, std::vector<TreeItem> items) {
    std::map<std::pair<uint32_t, uint32_t>, size_t> blocks;
    std::vector<TreeItem> gathered;
    for (TreeItem& item : items) {
        const ArchiveEntry* node = package->nodes[item.index];
        if (node->method != METHOD_LZMA_BLOCK || package->volumes) {
            gathered.push_back(std::move(item));
            continue;
        }
        auto known = blocks.emplace(std::make_pair(node->dataPosition, node->storedSize), gathered.size());
        if (known.second) {
            TreeItem holder{item.index, {}, 0, {}, {}};
            gathered.push_back(std::move(holder));
        }
        gathered[known.first->second].block.push_back(std::move(item));
    }
    return gathered;
}

int ExtractTreeNative(QstPackage* package, const char* root, const NativePath& folder, QstProgress progress,
                      void* context) {
    if (root == nullptr || root[0] == '\0' || folder.empty()) return QST_BAD_ARGUMENT;
    std::string stem = root;
    while (!stem.empty() && stem.back() == '\\') stem.pop_back();
    return RunExtraction(package, progress, context, [&](Extraction* extraction) -> int {
        extraction->removalRoot = root;
        // Every name is checked before anything is written; two entries that
        // would land on one path (names differing in case only, or a file
        // where another entry needs a folder) refuse the tree.
        unsigned codePage = package->codePage;
        extract::TreePlan plan;
        if (!plan.Load(codePage)) return QST_BAD_PATH;
        std::vector<TreeItem> items;
        for (size_t i = 0; i < package->nodes.size(); i++) {
            std::string relative;
            if (!BelowRoot(package->entries[i].name.c_str(), stem, &relative)) continue;
            std::vector<std::string> parts;
            std::string reason;
            if (!extract::SplitRelativeName(relative, &parts, &reason)) return QST_UNSAFE_NAME;
            if (plan.Add(parts) != extract::OK) return QST_NAME_CLASH;
            TreeItem item{i, {}, 0, {}, {}};
            NativePath below;
            std::string stored = stem;
            for (const std::string& part : parts) {
                NativePath component;
                if (extract::ComponentToNative(codePage, part, &component) != QST_OK) return QST_UNSAFE_NAME;
                item.components.push_back(component);
                if (!extraction->ReportsRemoval()) continue;
                below = extract::JoinNative(below, component);
                stored += "\\" + part;
                bool last = item.components.size() == parts.size();
                extraction->removalNames.emplace(below, RemovalName{last ? i : SIZE_MAX, last ? "" : stored});
            }
            items.push_back(std::move(item));
            extraction->info.total += package->entries[i].info.size;
        }
        if (items.empty()) return QST_NO_ENTRY;
        extraction->info.entriesTotal = items.size();
        // Folders first, in order, so that the workers only write files.
        int result = extract::Target::Open(folder, true, &extraction->target);
        for (size_t i = 0; i < items.size() && result == QST_OK; i++) {
            std::vector<NativePath> above(items[i].components.begin(), items[i].components.end() - 1);
            result = extraction->target->Folder(above, &items[i].folder);
        }
        if (result != QST_OK) return result;
        items = WithBlocksGathered(package, WithCopiesFolded(package, std::move(items)));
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

int QstDiskRemoveFolder(QstDisk* disk, const char* path) {
    if (path == nullptr) return QST_BAD_ARGUMENT;
    return ValidDisk(disk) ? DiskResult(disk->disk->RemoveFolder(path)) : QST_INVALID_HANDLE;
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
