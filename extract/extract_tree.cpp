// A tree's walk, the one for both front ends: the entries chosen and their
// names checked, the tree's plan, the folders made, entries that share data
// written from one decoding, each solid block decoded once, workers on
// threads of their own, every file committed or abandoned, and what the
// call made removed when it fails or is cancelled.
//
// The caller's progress function runs on the caller's thread only (a setup
// program sends messages to its window from there): workers on other
// threads queue their events for it. Each worker reads through an archive
// object of its own and gets each entry's result from its own call.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <new>
#include <thread>
#include <tuple>

#include "archive/archive_block.h"
#include "extract/extract.h"

namespace extract {

uint64_t AddContentHash(uint64_t hash, const void* bytes, size_t length) {
    // Still one byte after the other (records on disk hold this value);
    // four a turn of the loop only spare its own steps.
    constexpr uint64_t kPrime = 1099511628211ull;
    const unsigned char* at = static_cast<const unsigned char*>(bytes);
    size_t i = 0;
    for (; i + 4 <= length; i += 4) {
        hash = (hash ^ at[i]) * kPrime;
        hash = (hash ^ at[i + 1]) * kPrime;
        hash = (hash ^ at[i + 2]) * kPrime;
        hash = (hash ^ at[i + 3]) * kPrime;
    }
    for (; i < length; i++) hash = (hash ^ at[i]) * kPrime;
    return hash;
}

namespace {

// The name a record goes by: its long name, else its short one.
const char* StoredName(const ArchiveEntry* node) {
    const char* name = node->longName != nullptr && node->longName[0] != '\0' ? node->longName : node->shortName;
    return name != nullptr ? name : "";
}

}  // namespace

TreeEntry EntryOfRecord(const ArchiveEntry* node, unsigned volume, size_t index) {
    TreeEntry entry;
    entry.name = StoredName(node);
    entry.volume = volume;
    entry.index = index;
    entry.method = node->method;
    entry.size = node->contentSize;
    entry.crc = node->dataCrc;
    entry.attributes = node->attributes;
    entry.modifiedTime = node->modifiedTime;
    entry.dataPosition = node->dataPosition;
    entry.storedSize = node->storedSize;
    entry.extraWord = node->extraWord;
    entry.continues = (node->flags & ENTRY_CONTINUED) != 0;
    return entry;
}

SharingPlan PlanSharing(const std::vector<const TreeEntry*>& entries) {
    SharingPlan plan;
    plan.dataOf.resize(entries.size());
    plan.blockOf.assign(entries.size(), kNoEntry);
    std::map<std::tuple<unsigned, uint32_t, uint64_t, uint16_t, uint32_t, uint32_t, uint32_t>, size_t> data;
    std::map<std::tuple<unsigned, uint32_t, uint64_t>, size_t> blocks;
    for (size_t i = 0; i < entries.size(); i++) {
        const TreeEntry& e = *entries[i];
        plan.dataOf[i] = i;
        if (e.continues || e.storedSize == 0) continue;
        bool block = e.method == METHOD_LZMA_BLOCK;
        auto key = std::make_tuple(e.volume, e.dataPosition, e.storedSize, e.method, e.size, e.crc,
                                   block ? e.extraWord : 0);
        plan.dataOf[i] = data.emplace(key, i).first->second;
        if (block) plan.blockOf[i] = blocks.emplace(std::make_tuple(e.volume, e.dataPosition, e.storedSize), i).first->second;
    }
    return plan;
}

namespace {

constexpr unsigned kMaxThreads = 8;

// How long the progress function may keep the caller's thread before the
// workers wait for it (see Walk::HeldUp).
constexpr std::chrono::milliseconds kHoldAfter(50);

// How often the caller's thread hands the workers' events to the progress
// function: often enough for a progress bar, seldom enough to cost nothing.
constexpr std::chrono::milliseconds kBatchInterval(10);

// What a worker tells the caller: an entry starts (entryDone 0), more of
// its content is written, or it is complete.
struct Event {
    size_t entry;
    uint64_t entryDone;
    uint64_t entrySize;
    uint64_t added;  // content bytes since the worker's last event
    bool finished;
    uint64_t hash = kContentHashStart;  // of the content written so far (AddContentHash)
};

// What a removal report names: a file's entry, or a folder by its stored
// name (entry kNoEntry).
struct RemovalName {
    size_t entry;
    std::string folder;
};

// Where an entry goes: a folder of the target and a name in it.
struct TreeItem {
    size_t index;
    std::vector<NativePath> components;
    size_t folder;
    // Entries whose records claim this one's data (PlanSharing): written
    // from this entry's bytes, which are decoded and checked once.
    std::vector<TreeItem> copies;
    // Not empty: this item stands for a solid block, and these are its
    // entries, written from one decoding of the block.
    std::vector<TreeItem> block;
};

// One call's walk: what it reports, where it writes, how it ended.
struct Walk {
    const TreeRequest* request;
    const TreeCallbacks* callbacks;
    const std::vector<TreeEntry>* entries;
    TreeProgress info;
    std::unique_ptr<Target> target;
    bool threaded = false;
    std::atomic<bool> stop{false};  // cancelled or failed: every worker ends
    bool cancelled = false;         // the caller asked to stop
    std::mutex lock;                // guards what follows, when threaded
    std::condition_variable changed;
    std::deque<Event> events;
    unsigned running = 0;
    // When the caller's progress function began, while it runs (threaded);
    // workers hold at their next report once it has run for kHoldAfter.
    std::atomic<int64_t> reportSince{0};
    std::condition_variable reported;
    std::atomic<size_t> written{0};
    int firstFault = OK;  // of the faults that went on

    // The caller's archive object, and whether a worker took it to another volume.
    PackageArchive** callerArchive;
    bool callerMoved = false;

    // With reportRemoval: what the call writes, by its path below the
    // target, and the name of whatever is not found there.
    std::map<NativePath, RemovalName> removalNames;
    TreeProgress removalStart{};
    std::chrono::steady_clock::time_point lastRemovalReport;

    const TreeEntry& Entry(size_t index) const { return (*entries)[index]; }
    bool ReportsRemoval() const { return callbacks->progress != nullptr && request->reportRemoval; }

    // Tells the caller of a fault: OK to go on without the entry, or the
    // result that stops the call.
    int Fault(size_t entry, TreeFault::Stage stage, int result, const std::string& detail = std::string()) {
        if (callbacks->fault == nullptr) return result;
        TreeFault fault;
        fault.entry = entry;
        fault.stage = stage;
        fault.result = result;
        fault.detail = detail;
        if (!callbacks->fault(callbacks->context, fault)) return result;
        if (firstFault == OK) firstFault = result;
        return OK;
    }

    // Removes what the call created, telling the caller when asked to.
    void RollBack() {
        if (!ReportsRemoval()) return target->RollBack();
        removalStart = info;
        target->RollBack({Removed, this});
    }

    // One object removed: reported at the first, then once a batch
    // interval, and at the last, with the counts falling to 0.
    static void Removed(void* context, const NativePath& path, size_t removed, size_t total) {
        Walk* walk = static_cast<Walk*>(context);
        auto now = std::chrono::steady_clock::now();
        if (removed != 1 && removed != total && now - walk->lastRemovalReport < kBatchInterval) return;
        walk->lastRemovalReport = now;
        TreeProgress& info = walk->info;
        const TreeProgress& start = walk->removalStart;
        auto known = walk->removalNames.find(path);
        bool file = known != walk->removalNames.end() && known->second.entry != kNoEntry;
        info.entry = file ? known->second.entry : kNoEntry;
        info.name = file ? walk->Entry(info.entry).name.c_str()
                  : known != walk->removalNames.end() ? known->second.folder.c_str()
                                                      : walk->request->root.c_str();
        info.entryDone = 0;
        info.entrySize = 0;
        info.finished = false;
        info.contentHash = 0;
        uint64_t left = total - removed;
        // In long double: bytes times objects may not fit in 64 bits.
        info.done = static_cast<uint64_t>(static_cast<long double>(start.done) * left / total);
        info.entriesDone = static_cast<size_t>(static_cast<uint64_t>(start.entriesDone) * left / total);
        info.removing = true;
        walk->callbacks->progress(walk->callbacks->context, info);
    }

    // Tells the caller; false when the walk is to stop.
    bool Deliver(const Event& event) {
        if (stop) return false;
        info.entry = event.entry;
        info.name = Entry(event.entry).name.c_str();
        info.entryDone = event.entryDone;
        info.entrySize = event.entrySize;
        info.done += event.added;
        if (event.finished) info.entriesDone++;
        info.finished = event.finished;
        info.contentHash = event.finished ? event.hash : 0;
        if (callbacks->progress == nullptr) return true;
        if (CallProgress() != 0) {
            // Asked to stop when everything is written: nothing to undo.
            if (event.finished && info.entriesDone == info.entriesTotal) return true;
            cancelled = true;
            stop = true;
        }
        return !stop;
    }

    // The progress function, marked as running for the workers when they
    // run beside it.
    int CallProgress() {
        if (!threaded) return callbacks->progress(callbacks->context, info);
        reportSince = std::max<int64_t>(1, Now());
        int answer = callbacks->progress(callbacks->context, info);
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

    // A progress function that keeps the caller's thread (a question to the
    // user, say) holds the workers: they write nothing more until it
    // returns. Short reports (a progress bar) do not slow them down.
    bool HeldUp() const {
        int64_t since = reportSince;
        return since != 0 && Now() - since >= kHoldAfter.count();
    }

    // From a worker: delivered at once on the caller's thread, queued for it
    // from any other.
    bool Post(const Event& event) {
        if (!threaded) return Deliver(event);
        if (callbacks->progress == nullptr) return !stop;  // nobody to tell
        // No wake-up per event: the caller's thread collects them in batches
        // (kBatchInterval), as each wake-up is a call into the system.
        std::unique_lock<std::mutex> hold(lock);
        events.push_back(event);
        while (!stop && HeldUp()) reported.wait_for(hold, kHoldAfter);
        return !stop;
    }
};

void CollectNodes(PackageArchive* archive, std::vector<ArchiveEntry*>* nodes) {
    nodes->clear();
    for (ArchiveEntry* node = FirstEntry(archive); node != nullptr; node = NextEntry(node)) nodes->push_back(node);
}

// The archive object of volume `volume` of the package, or null with the
// reason.
PackageArchive* OpenVolume(const std::string& first, unsigned volume, std::string* detail) {
    std::string file = first;
    if (volume != 1 && NextVolumeFile(first, volume, &file) != OK) {
        *detail = file;
        return nullptr;
    }
    PackageArchive* archive = OpenArchive(file.c_str(), OPEN_NEVER_CREATE | OPEN_READ_ONLY, nullptr);
    if (archive == nullptr) *detail = file;
    return archive;
}

// One thread's share of a walk, with the archive object it reads: the
// caller's, or one of its own.
struct Worker {
    Walk* walk;
    PackageArchive* archive = nullptr;
    bool borrowed = false;             // the caller's object
    unsigned volume = 0;               // that archive's volume; 0: none or unknown
    std::vector<ArchiveEntry*> nodes;  // its records
    Event event{};                     // the entry being written

    explicit Worker(Walk* of) : walk(of) {}
    ~Worker() {
        if (archive != nullptr && !borrowed) CloseArchive(archive);
    }

    // The caller's object, when it is in another volume than the first, is
    // this worker's own from then on; the walk opens the first again at
    // its end.
    void Disown() {
        if (!borrowed) return;
        *walk->callerArchive = nullptr;
        walk->callerMoved = true;
        borrowed = false;
    }

    // The record of `entry`'s first piece, its volume opened when needed;
    // null with CANNOT_OPEN and the reason.
    ArchiveEntry* Node(const TreeEntry& entry, std::string* detail) {
        if (archive == nullptr || volume != entry.volume) {
            Disown();
            if (archive != nullptr) CloseArchive(archive);
            nodes.clear();
            volume = 0;
            archive = OpenVolume(walk->request->firstVolume, entry.volume, detail);
            if (archive == nullptr) return nullptr;
            volume = entry.volume;
            CollectNodes(archive, &nodes);
        }
        ArchiveEntry* node = entry.index < nodes.size() ? nodes[entry.index] : nullptr;
        if (node == nullptr || entry.name != StoredName(node)) {
            *detail = "the package changed while it was read";
            return nullptr;
        }
        return node;
    }

    // After an entry that went on into further volumes the object holds the
    // last volume's records.
    void Moved() {
        Disown();
        volume = 0;
        nodes.clear();
    }
};

// The library's progress reports of the entry a worker writes.
int32_t WorkerProgress(void* context, const ProgressRecord* record) {
    Worker* worker = static_cast<Worker*>(context);
    Event& event = worker->event;
    bool stop = worker->walk->stop;
    if (record->done <= event.entryDone) return stop ? ARCHIVE_CANCEL : 1;  // nothing new to say
    event.added += record->done - event.entryDone;
    event.entryDone = record->done;
    // The library reports an entry's end itself; that report is made once,
    // by ExtractOne, after the content has been checked.
    if (record->finished || record->done == event.entrySize) return stop ? ARCHIVE_CANCEL : 1;
    bool goOn = worker->walk->Post(event);
    event.added = 0;
    return goOn ? 1 : ARCHIVE_CANCEL;
}

// The copies of an entry whose data failed claim the same data: each is
// told of the same fault.
int FailWithCopies(Walk* walk, const TreeItem& item, TreeFault::Stage stage, int result, const std::string& detail) {
    int answer = walk->Fault(item.index, stage, result, detail);
    for (size_t i = 0; i < item.copies.size() && answer == OK; i++) {
        answer = walk->Fault(item.copies[i].index, stage, result, detail);
    }
    return answer;
}

// Writes `copy` from the bytes of `from`, an entry just decoded and checked
// that shares its data; the copy's own time and attributes. OK, or the
// result of the failure (told to the caller already unless CANCELLED).
int WriteCopy(Worker* worker, OutputFile* from, uint64_t hash, const TreeItem& copy) {
    Walk* walk = worker->walk;
    const TreeEntry& entry = walk->Entry(copy.index);
    Event event{copy.index, 0, entry.size, 0, false};
    if (!walk->Post(event)) return CANCELLED;
    uint32_t attributes = entry.attributes & APPLIED_ATTRIBUTES;
    OutputFile file;
    int result = walk->target->Create(copy.folder, copy.components.back(), attributes, walk->request->taken, &file);
    if (result != OK) return walk->Fault(copy.index, TreeFault::CREATE, result);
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
    if (walk->stop) {
        result = CANCELLED;
    } else if (!written) {
        result = walk->target->WriteFailure(copy.folder, writeError, entry.size);
    } else if (!read || total != entry.size) {
        result = WRITE_FAILED;
    }
    if (result == OK) {
        SetFileModifiedTime(file.file, static_cast<time_t>(entry.modifiedTime));
        result = walk->target->Commit(&file, attributes, entry.size);
        if (result != OK) return walk->Fault(copy.index, TreeFault::WRITE, result);
    } else {
        walk->target->Abandon(&file);
        return result == CANCELLED ? result : walk->Fault(copy.index, TreeFault::WRITE, result);
    }
    walk->written++;
    event.added = entry.size;
    event.entryDone = entry.size;
    event.finished = true;
    event.hash = hash;  // the same bytes as its source's
    return walk->Post(event) ? OK : CANCELLED;
}

int ExtractOne(Worker* worker, const TreeItem& item);

// The content hash of an entry the package library wrote into `file`
// itself (an entry outside a solid block: its bytes never pass through the
// walk), read from the open file before its commit, while the system still
// holds it in memory. False when it cannot be read.
bool HashWritten(OutputFile* file, uint64_t* hash) {
    FILE* stream = file->file->stream;
    if (fflush(stream) != 0 || fseek(stream, 0, SEEK_SET) != 0) return false;
    std::vector<char> buffer(1 << 16);
    for (size_t got; (got = fread(buffer.data(), 1, buffer.size(), stream)) > 0;) {
        *hash = AddContentHash(*hash, buffer.data(), got);
    }
    return ferror(stream) == 0;
}

// The copies of an entry whose own file could not be made or written (a
// name kept, say) when the walk goes on: each from a decoding of its own.
int ExtractCopiesAlone(Worker* worker, const TreeItem& item) {
    for (const TreeItem& copy : item.copies) {
        int result = ExtractOne(worker, copy);
        if (result != OK) return result;
    }
    return OK;
}

// The fault of an entry whose data was sound but whose file failed: its
// copies are still written when the walk goes on.
int FailAlone(Worker* worker, const TreeItem& item, TreeFault::Stage stage, int result) {
    result = worker->walk->Fault(item.index, stage, result);
    return result != OK ? result : ExtractCopiesAlone(worker, item);
}

// Writes the copies of `item` from `file`, the item's own file before its
// commit, whose content hash is `hash`. OK when the walk goes on.
int WriteCopies(Worker* worker, OutputFile* file, uint64_t hash, const TreeItem& item) {
    for (const TreeItem& copy : item.copies) {
        int result = WriteCopy(worker, file, hash, copy);
        if (result != OK) return result;
    }
    return OK;
}

// Writes one entry with its copies: a free name in place, with the
// entry's attribute bits from the start; a taken one through a new file
// beside it that takes its place only when complete and correct. A full
// disk gives DISK_FULL whether the create, a write or the last flush
// meets it. OK when the walk goes on.
int ExtractOne(Worker* worker, const TreeItem& item) {
    Walk* walk = worker->walk;
    const TreeEntry& entry = walk->Entry(item.index);
    worker->event = Event{item.index, 0, entry.size, 0, false};
    if (!walk->Post(worker->event)) return CANCELLED;

    std::string detail;
    ArchiveEntry* node = worker->Node(entry, &detail);
    if (node == nullptr) return FailWithCopies(walk, item, TreeFault::DATA, CANNOT_OPEN, detail);

    uint32_t attributes = entry.attributes & APPLIED_ATTRIBUTES;
    OutputFile file;
    int result = walk->target->Create(item.folder, item.components.back(), attributes, walk->request->taken, &file);
    if (result != OK) return FailAlone(worker, item, TreeFault::CREATE, result);

    EntryCall call;
    call.firstVolume = walk->request->firstVolume;
    call.progress = WorkerProgress;
    call.context = worker;
    errno = 0;
    uint32_t code = ExtractEntryTo(worker->archive, node, file.file, &call);
    int writeError = errno;
    bool writeFailed = ferror(file.file->stream) != 0;
    if (call.volumeChanges > 0) worker->Moved();

    TreeFault::Stage stage = TreeFault::DATA;
    if (walk->stop) {
        result = CANCELLED;
    } else if (writeFailed || code == ARCHIVE_WRITE_FAILED) {
        result = walk->target->WriteFailure(item.folder, writeError, entry.size);
        stage = TreeFault::WRITE;
    } else {
        result = FromArchiveError(code);
    }
    if (result != OK) {
        // A damaged or partial file is never put in place.
        walk->target->Abandon(&file);
        if (result == CANCELLED) return result;
        if (stage == TreeFault::DATA) return FailWithCopies(walk, item, stage, result, call.missingVolume);
        return FailAlone(worker, item, stage, result);
    }
    uint64_t hash = kContentHashStart;
    if (!HashWritten(&file, &hash)) {
        walk->target->Abandon(&file);
        return FailAlone(worker, item, TreeFault::WRITE, WRITE_FAILED);
    }
    result = WriteCopies(worker, &file, hash, item);
    if (result != OK) {
        walk->target->Abandon(&file);
        return result;  // a copy's, told already
    }
    result = walk->target->Commit(&file, attributes, entry.size);
    if (result != OK) return walk->Fault(item.index, TreeFault::WRITE, result);
    walk->written++;
    worker->event.added += entry.size - worker->event.entryDone;
    worker->event.entryDone = entry.size;
    worker->event.finished = true;
    worker->event.hash = hash;
    return walk->Post(worker->event) ? OK : CANCELLED;
}

// One entry of a solid block being written.
struct BlockOutput {
    const TreeItem* item;
    OutputFile file;
    bool open = false;
    bool over = false;  // written, or failed and told
    Event event{};
};

// A solid block's decoding into its entries' files. A member's failure is
// told at once; the first one that stops the walk stops the decoding.
struct BlockWriting {
    Worker* worker;
    std::vector<BlockOutput> outputs;
    int result = OK;
    // Members whose own file failed, with copies to write once the block's
    // decoding no longer holds the archive.
    std::vector<const TreeItem*> alone{};

    Walk* walk() const { return worker->walk; }
    const TreeEntry& EntryOf(const BlockOutput& out) const { return walk()->Entry(out.item->index); }

    void Fail(BlockOutput* out, TreeFault::Stage stage, int failure) {
        if (out->open) walk()->target->Abandon(&out->file);
        out->open = false;
        out->over = true;
        if (result != OK) return;
        if (failure == CANCELLED || stage == TreeFault::DATA) {
            result = failure == CANCELLED ? failure : FailWithCopies(walk(), *out->item, stage, failure, "");
            return;
        }
        result = walk()->Fault(out->item->index, stage, failure);
        if (result == OK && !out->item->copies.empty()) alone.push_back(out->item);
    }

    // Starts the entry's file at its first bytes (or at its end, for an
    // empty one); false when it is not written.
    bool Open(BlockOutput* out) {
        if (out->open || out->over) return out->open;
        const TreeEntry& entry = EntryOf(*out);
        out->event = Event{out->item->index, 0, entry.size, 0, false};
        if (!walk()->Post(out->event)) {
            Fail(out, TreeFault::DATA, CANCELLED);
            return false;
        }
        int made = walk()->target->Create(out->item->folder, out->item->components.back(),
                                          entry.attributes & APPLIED_ATTRIBUTES, walk()->request->taken, &out->file);
        if (made != OK) {
            Fail(out, TreeFault::CREATE, made);
            return false;
        }
        out->open = true;
        return true;
    }
};

int BlockData(void* context, size_t index, const uint8_t* bytes, size_t length) {
    BlockWriting* writing = static_cast<BlockWriting*>(context);
    Walk* walk = writing->walk();
    if (writing->result != OK) return 1;
    if (walk->stop) {
        writing->result = CANCELLED;
        return 1;
    }
    BlockOutput& out = writing->outputs[index];
    if (!writing->Open(&out)) return writing->result != OK ? 1 : 0;
    errno = 0;
    if (fwrite(bytes, 1, length, out.file.file->stream) != length) {
        int error = errno;
        writing->Fail(&out, TreeFault::WRITE,
                      walk->target->WriteFailure(out.item->folder, error, writing->EntryOf(out).size));
        return writing->result != OK ? 1 : 0;
    }
    out.event.entryDone += length;
    out.event.added += length;
    out.event.hash = AddContentHash(out.event.hash, bytes, length);
    // The entry's end is reported once, when it is checked and in place.
    if (out.event.entryDone < out.event.entrySize) {
        if (!walk->Post(out.event)) {
            writing->result = CANCELLED;
            return 1;
        }
        out.event.added = 0;
    }
    return 0;
}

void BlockDone(void* context, size_t index, uint32_t code) {
    BlockWriting* writing = static_cast<BlockWriting*>(context);
    Walk* walk = writing->walk();
    BlockOutput& out = writing->outputs[index];
    if (writing->result != OK || out.over) return;
    if (code != ARCHIVE_OK) {
        writing->Fail(&out, TreeFault::DATA, walk->stop ? CANCELLED : FromArchiveError(code));
        return;
    }
    if (!writing->Open(&out)) return;
    const TreeEntry& entry = writing->EntryOf(out);
    int result = WriteCopies(writing->worker, &out.file, out.event.hash, *out.item);
    if (result != OK) {
        walk->target->Abandon(&out.file);
        out.open = false;
        out.over = true;
        writing->result = result;
        return;
    }
    // The time goes on after the last write, which the flush makes.
    errno = 0;
    if (fflush(out.file.file->stream) != 0) {
        int error = errno;
        writing->Fail(&out, TreeFault::WRITE, walk->target->WriteFailure(out.item->folder, error, entry.size));
        return;
    }
    SetFileModifiedTime(out.file.file, static_cast<time_t>(entry.modifiedTime));
    out.open = false;
    out.over = true;
    result = walk->target->Commit(&out.file, entry.attributes & APPLIED_ATTRIBUTES, entry.size);
    if (result != OK) {
        writing->result = walk->Fault(out.item->index, TreeFault::WRITE, result);
        return;
    }
    walk->written++;
    out.event.added += entry.size - out.event.entryDone;
    out.event.entryDone = entry.size;
    out.event.finished = true;
    if (!walk->Post(out.event)) writing->result = CANCELLED;
}

// Writes the entries of one solid block (`members`, one volume) from one
// decoding of the block, up to the last byte any of them needs, through the
// worker's own archive object; each entry with the safety of ExtractOne.
int ExtractBlock(Worker* worker, const std::vector<TreeItem>& members) {
    Walk* walk = worker->walk;
    BlockWriting writing{worker, {}, OK};
    for (const TreeItem& member : members) writing.outputs.push_back(BlockOutput{&member, {}, false, false, {}});
    const TreeEntry& first = walk->Entry(members.front().index);
    std::string detail;
    ArchiveEntry* node = worker->Node(first, &detail);
    uint32_t code = ARCHIVE_READ_FAILED;
    if (node == nullptr || worker->archive->file == nullptr) {
        for (size_t i = 0; i < members.size() && writing.result == OK; i++) {
            writing.outputs[i].over = true;
            writing.result = FailWithCopies(walk, members[i], TreeFault::DATA, CANNOT_OPEN, detail);
        }
        return writing.result;
    }
    std::vector<BlockEntry> wanted;
    for (const TreeItem& member : members) {
        const TreeEntry& entry = walk->Entry(member.index);
        wanted.push_back({entry.extraWord, entry.size, entry.crc});
    }
    ArchiveFile* file = worker->archive->file;
    if (first.dataPosition <= 0x7FFFFFFFu && SeekArchiveFile(file, static_cast<long>(first.dataPosition), 0) == 0) {
        BlockInput input = ArchiveFileBlockInput(file);
        BlockSink sink = {BlockData, BlockDone, &writing};
        code = DecodeBlock(&input, first.storedSize, wanted.data(), wanted.size(), false, &sink);
    }
    // Members the decoding never finished share its result.
    int left = code == ARCHIVE_OK ? DAMAGED_DATA : FromArchiveError(code);
    for (BlockOutput& out : writing.outputs) {
        if (!out.over) writing.Fail(&out, TreeFault::DATA, walk->stop ? CANCELLED : left);
    }
    for (size_t i = 0; i < writing.alone.size() && writing.result == OK; i++) {
        writing.result = ExtractCopiesAlone(worker, *writing.alone[i]);
    }
    return writing.result;
}

// One item of the tree: a solid block's entries, or one entry with its copies.
int ExtractItem(Worker* worker, const TreeItem& item) {
    if (!item.block.empty()) return ExtractBlock(worker, item.block);
    return ExtractOne(worker, item);
}

int ExtractInOrder(Walk* walk, const std::vector<TreeItem>& items) {
    Worker worker(walk);
    worker.archive = *walk->callerArchive;
    worker.borrowed = true;
    worker.volume = 1;
    if (worker.archive != nullptr) CollectNodes(worker.archive, &worker.nodes);
    int result = OK;
    for (size_t i = 0; i < items.size() && result == OK; i++) result = ExtractItem(&worker, items[i]);
    return result;
}

// The workers of a threaded walk, up to `threads` (fewer when a volume
// cannot be opened again), each on the first volume with its entry nodes.
// False when the package's directory changed between two openings.
bool StartWorkers(Walk* walk, unsigned threads, std::vector<std::unique_ptr<Worker>>* workers) {
    // The first worker reads through the caller's archive object, which the
    // caller's thread leaves alone meanwhile: one reading of the directory
    // fewer.
    workers->emplace_back(new Worker(walk));
    workers->back()->archive = *walk->callerArchive;
    workers->back()->borrowed = true;
    workers->back()->volume = 1;
    CollectNodes(workers->back()->archive, &workers->back()->nodes);
    for (unsigned i = 1; i < threads; i++) {
        std::string detail;
        PackageArchive* own = OpenVolume(walk->request->firstVolume, 1, &detail);
        if (own == nullptr) break;  // fewer workers, then
        workers->emplace_back(new Worker(walk));
        workers->back()->archive = own;
        workers->back()->volume = 1;
        CollectNodes(own, &workers->back()->nodes);
        if (workers->back()->nodes.size() != workers->front()->nodes.size()) return false;  // the file changed
    }
    return true;
}

// On the caller's thread while the workers run: hands their events to the
// progress function in batches until the last worker has ended.
void DeliverUntilDone(Walk* walk) {
    std::unique_lock<std::mutex> hold(walk->lock);
    for (;;) {
        walk->changed.wait_for(hold, kBatchInterval, [walk] { return walk->running == 0; });
        if (walk->events.empty()) {
            if (walk->running == 0) break;
            continue;
        }
        std::deque<Event> batch;
        batch.swap(walk->events);
        hold.unlock();
        for (const Event& event : batch) {
            if (!walk->Deliver(event)) break;
        }
        hold.lock();
    }
}

// Extracts `items` on up to `threads` workers, each with an archive object
// of its own on the package's first volume (the first one the caller's),
// taking items in order. The first item in order that failed gives the
// result. The caller's thread hands the workers' events to the progress
// function meanwhile.
int ExtractInParallel(Walk* walk, const std::vector<TreeItem>& items, unsigned threads) {
    std::vector<std::unique_ptr<Worker>> workers;
    if (!StartWorkers(walk, threads, &workers)) return CANNOT_OPEN;
    if (workers.size() < 2) {
        workers.clear();
        return ExtractInOrder(walk, items);
    }

    walk->threaded = true;
    std::atomic<size_t> next{0};
    size_t failedAt = items.size();  // the first item in order that failed; under the lock
    int failure = OK;
    auto run = [&](Worker* worker) {
        for (size_t k; !walk->stop && (k = next++) < items.size();) {
            int result = NO_MEMORY;
            try {
                result = ExtractItem(worker, items[k]);
            } catch (const std::bad_alloc&) {
            }
            if (result == OK) continue;
            std::lock_guard<std::mutex> hold(walk->lock);
            // A worker stopped by another's failure or by the caller says
            // CANCELLED: not a failure of its own.
            if (result != CANCELLED && k < failedAt) {
                failedAt = k;
                failure = result;
            }
            walk->stop = true;
            break;
        }
        std::lock_guard<std::mutex> hold(walk->lock);
        walk->running--;
        walk->changed.notify_one();
    };

    std::vector<std::thread> started;
    walk->running = static_cast<unsigned>(workers.size());
    for (size_t i = 0; i < workers.size(); i++) {
        try {
            started.emplace_back(run, workers[i].get());
        } catch (const std::exception&) {
            std::lock_guard<std::mutex> hold(walk->lock);
            walk->running -= static_cast<unsigned>(workers.size() - i);  // the others take their share
            break;
        }
    }
    if (started.empty()) {
        walk->threaded = false;
        workers.clear();
        return ExtractInOrder(walk, items);
    }

    DeliverUntilDone(walk);
    for (std::thread& thread : started) thread.join();
    walk->threaded = false;

    if (walk->cancelled) return CANCELLED;
    return failedAt == items.size() ? OK : failure;
}

// The items with those whose entries share an earlier item's data moved
// into that item's copies, and those of one solid block gathered into one
// item in the place of the block's first (PlanSharing).
std::vector<TreeItem> Shared(const Walk* walk, std::vector<TreeItem> items) {
    std::vector<const TreeEntry*> entries;
    for (const TreeItem& item : items) entries.push_back(&walk->Entry(item.index));
    SharingPlan plan = PlanSharing(entries);
    std::vector<size_t> placeOf(items.size(), kNoEntry);  // an item's place in `folded`
    std::vector<TreeItem> folded;
    for (size_t i = 0; i < items.size(); i++) {
        size_t leader = plan.dataOf[i];
        if (leader != i) {
            folded[placeOf[leader]].copies.push_back(std::move(items[i]));
            continue;
        }
        placeOf[i] = folded.size();
        folded.push_back(std::move(items[i]));
    }
    std::vector<TreeItem> gathered;
    std::map<size_t, size_t> blockAt;  // a block's first entry: its item's place in `gathered`
    size_t at = 0;
    for (size_t i = 0; i < items.size(); i++) {
        if (plan.dataOf[i] != i) continue;
        TreeItem& item = folded[at++];
        size_t block = plan.blockOf[i];
        if (block == kNoEntry) {
            gathered.push_back(std::move(item));
            continue;
        }
        auto known = blockAt.emplace(block, gathered.size());
        if (known.second) gathered.push_back(TreeItem{item.index, {}, 0, {}, {}});
        gathered[known.first->second].block.push_back(std::move(item));
    }
    return gathered;
}

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        if (toupper(static_cast<unsigned char>(a[i])) != toupper(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

// The stored name's part below `stem` ("C:\App" and "C:\App\bin\a.dll"
// give "bin\a.dll"); false when the name does not lie below it.
bool BelowRoot(const std::string& name, const std::string& stem, std::string* relative) {
    size_t length = stem.size();
    if (name.size() <= length + 1 || name[length] != '\\') return false;
    if (!EqualIgnoringCase(name.substr(0, length), stem)) return false;
    *relative = name.substr(length + 1);
    return true;
}

// The chosen entries, their names checked and planned, and where each goes
// below the target; OK or the result that stops the call.
int Choose(Walk* walk, std::vector<TreeItem>* items) {
    const TreeRequest& request = *walk->request;
    if (request.single != kNoEntry) {
        if (request.single >= walk->entries->size()) return NO_ENTRY;
        items->push_back(TreeItem{request.single, {request.fileName}, 0, {}, {}});
        if (walk->ReportsRemoval()) walk->removalNames[request.fileName] = RemovalName{request.single, std::string()};
        return OK;
    }
    // Every name is checked before anything is written; two entries that
    // would land on one path (names differing in case only, or a file where
    // another entry needs a folder) are refused.
    TreePlan plan;
    if (!plan.Load(request.codePage)) {
        int result = walk->Fault(kNoEntry, TreeFault::PLAN, BAD_PATH);
        return result != OK ? result : BAD_PATH;  // the tree cannot go on without it
    }
    std::string stem = request.root;
    while (!stem.empty() && stem.back() == '\\') stem.pop_back();
    for (size_t i = 0; i < walk->entries->size(); i++) {
        const TreeEntry& entry = walk->Entry(i);
        std::string relative;
        if (!request.root.empty()) {
            if (!BelowRoot(entry.name, stem, &relative)) continue;
        } else {
            if (request.wanted != nullptr && !request.wanted(request.wantedContext, i)) continue;
            relative = WithoutAnchor(entry.name);
        }
        std::vector<std::string> parts;
        std::string reason;
        int result = OK;
        if (!SplitRelativeName(relative, &parts, &reason)) {
            result = walk->Fault(i, TreeFault::NAME, UNSAFE_NAME, reason);
            if (result != OK) return result;
            continue;
        }
        TreeItem item{i, {}, 0, {}, {}};
        for (const std::string& part : parts) {
            NativePath component;
            if (ComponentToNative(request.codePage, part, &component) != OK) {
                result = UNSAFE_NAME;
                break;
            }
            item.components.push_back(component);
        }
        if (result != OK) {
            result = walk->Fault(i, TreeFault::NAME, result, "the name cannot be represented on this system");
            if (result != OK) return result;
            continue;
        }
        if (plan.Add(parts) != OK) {
            result = walk->Fault(i, TreeFault::CLASH, NAME_CLASH);
            if (result != OK) return result;
            continue;
        }
        if (walk->ReportsRemoval()) {
            NativePath below;
            std::string stored = stem;
            for (size_t k = 0; k < parts.size(); k++) {
                below = JoinNative(below, item.components[k]);
                stored += (stored.empty() ? "" : "\\") + parts[k];
                bool last = k + 1 == parts.size();
                walk->removalNames.emplace(below, RemovalName{last ? i : kNoEntry, last ? "" : stored});
            }
        }
        items->push_back(std::move(item));
    }
    return OK;
}

unsigned ThreadsFor(const Walk* walk, const std::vector<TreeItem>& items) {
    // With a fault function its calls come in order, from one thread.
    if (walk->callbacks->fault != nullptr) return 1;
    // An entry that goes on into a further volume replaces the records the
    // other entries' nodes belong to: such packages are read in order.
    for (const TreeEntry& entry : *walk->entries) {
        if (entry.continues || entry.volume != 1) return 1;
    }
    unsigned threads = walk->request->threads != 0 ? walk->request->threads : std::thread::hardware_concurrency();
    threads = std::max(1u, std::min(threads, kMaxThreads));
    return static_cast<unsigned>(std::min<size_t>(threads, items.size()));
}

int Run(Walk* walk) {
    const TreeRequest& request = *walk->request;
    std::vector<TreeItem> items;
    int result = Choose(walk, &items);
    if (result != OK) return result;
    if (items.empty()) return walk->firstFault != OK ? walk->firstFault : NO_ENTRY;

    result = Target::Open(request.folder, request.createFolder, &walk->target);
    if (result != OK) {
        int answer = walk->Fault(kNoEntry, TreeFault::TARGET, result);
        return answer != OK ? answer : result;  // no target: nothing goes on
    }
    // Folders first, in order, so that the workers only write files.
    std::vector<TreeItem> placed;
    for (TreeItem& item : items) {
        std::vector<NativePath> above(item.components.begin(), item.components.end() - 1);
        result = walk->target->Folder(above, &item.folder);
        if (result != OK) {
            result = walk->Fault(item.index, TreeFault::CREATE, result);
            if (result != OK) return result;
            continue;
        }
        walk->info.total += walk->Entry(item.index).size;
        placed.push_back(std::move(item));
    }
    walk->info.entriesTotal = placed.size();
    placed = Shared(walk, std::move(placed));
    unsigned threads = ThreadsFor(walk, placed);
    result = threads > 1 ? ExtractInParallel(walk, placed, threads) : ExtractInOrder(walk, placed);
    return result != OK ? result : walk->firstFault;
}

}  // namespace

int ExtractTree(PackageArchive** archive, const TreeRequest& request, const TreeCallbacks& callbacks,
                TreeOutcome* outcome) {
    *outcome = TreeOutcome();
    if (archive == nullptr || *archive == nullptr || request.entries == nullptr) return INVALID_HANDLE;
    Walk walk{};
    walk.request = &request;
    walk.callbacks = &callbacks;
    walk.entries = request.entries;
    walk.callerArchive = archive;
    size_t records = 0;
    for (ArchiveEntry* node = FirstEntry(*archive); node != nullptr; node = NextEntry(node)) records++;
    int result;
    try {
        result = Run(&walk);
    } catch (const std::bad_alloc&) {
        result = NO_MEMORY;
    }
    bool rolledBack = result != OK && walk.target != nullptr && request.rollBack;
    if (rolledBack) walk.RollBack();
    walk.target.reset();
    if (walk.callerMoved) {
        // The caller's object went on into another volume: the first is
        // read again (the same records, or none).
        outcome->archiveReplaced = true;
        std::string detail;
        PackageArchive* again = OpenVolume(request.firstVolume, 1, &detail);
        size_t count = 0;
        for (ArchiveEntry* node = again != nullptr ? FirstEntry(again) : nullptr; node != nullptr;
             node = NextEntry(node)) {
            count++;
        }
        if (again != nullptr && count != records) {
            CloseArchive(again);
            again = nullptr;
        }
        *archive = again;
        if (again == nullptr && result == OK) result = CANNOT_OPEN;
    }
    outcome->written = rolledBack ? 0 : walk.written.load();
    return result;
}

}  // namespace extract
