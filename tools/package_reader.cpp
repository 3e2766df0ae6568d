// Package reading for list, test and extract. list and test ask the
// extraction engine which entries share data or a solid block; test opens
// one archive object at a time and visits entries in directory order
// through a cursor, so a package of n entries costs n steps, not n lookups.
// extract is a front end over the engine's tree walk: its patterns, what a
// taken name does, and a message and an exit code per fault.
#include "package_reader.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "archive/archive.h"
#include "archive/archive_block.h"
#include "extract/extract.h"
#include "exit_codes.h"
#include "tool_platform.h"

namespace fs = std::filesystem;

namespace {

// Builds the file name of volume `number` with VolumeFileName; when that fails (for example when
// the name would not fit in kMaxArchiveName characters) the package path itself is returned
// unchanged.
std::string VolumeName(const std::string& path, unsigned number) {
    char name[kMaxArchiveName + 1];
    if (!VolumeFileName(path.c_str(), number, name, sizeof name)) return path;
    return name;
}

// What one command's extractions report to: the progress line and the
// entry's name on it.
struct Reporting {
    Progress* progress = nullptr;
    std::string label;
};

// Progress callback for single-entry extractions: `context` is a Reporting, and the update is
// skipped when no progress line is shown. It returns 1 in every case.
int32_t ShowProgress(void* context, const ProgressRecord* record) {
    Reporting* reporting = static_cast<Reporting*>(context);
    if (reporting->progress != nullptr) reporting->progress->Update(reporting->label, record->done, record->total);
    return 1;
}

// The library's message text; with `verbose` the numeric code is appended so the exact library
// error can be told apart.
std::string ErrorText(uint32_t code, bool verbose) {
    std::string text = ArchiveErrorText(code);
    return verbose ? text + " (package library error " + std::to_string(code) + ")" : text;
}

// CRC and read faults mean the package is damaged, running out of memory is internal, and any
// other open failure is blamed on the input (wrong path, not a package).
int OpenFailureCode(uint32_t error) {
    if (error == ARCHIVE_RECORD_CRC || error == ARCHIVE_READ_FAILED) return EXIT_DAMAGED;
    if (error == ARCHIVE_NO_MEMORY) return EXIT_INTERNAL;
    return EXIT_INPUT;
}

// Opens volume `number` read-only and never creates it. `reason` and `code` are written only on
// failure, so callers must test the returned pointer rather than `code`.
PackageArchive* OpenVolume(const std::string& path, unsigned number, bool verbose, std::string* reason, int* code) {
    std::string file = VolumeName(path, number);
    // A FIFO or a device would block the open or the scan for ever.
    std::error_code error;
    // A failing status call leaves `status` as "not found", so the check below passes and
    // OpenArchive itself reports the missing file.
    fs::file_status status = fs::status(HostPath(file), error);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        *reason = file + ": not a regular file";
        *code = EXIT_INPUT;
        return nullptr;
    }
    PackageArchive* archive = OpenArchive(file.c_str(), OPEN_NEVER_CREATE | OPEN_READ_ONLY, nullptr);
    if (archive == nullptr) {
        uint32_t failure = GetArchiveError();
        *reason = file + ": " + ErrorText(failure, verbose);
        *code = OpenFailureCode(failure);
    }
    return archive;
}

// Both names must agree. This identifies a volume's first record as the continuation of the
// previous volume's last entry, and lets Cursor confirm it reached the right record.
bool SameNames(const ArchiveEntry* node, const PackageEntry& entry) {
    return entry.shortName == node->shortName && entry.longName == node->longName;
}

// The stored name an entry goes by.
const std::string& StoredName(const PackageEntry& entry) {
    // The long name wins whenever one is stored; the short name is the fallback.
    return entry.longName.empty() ? entry.shortName : entry.longName;
}

// Stored bytes are decoded through the package's code page and then converted to host text for
// display.
std::string Shown(const std::string& stored, const CodePage& codePage) {
    return UnicodeToHostText(codePage.Decode(stored));
}

// The entries as the extraction engine sees them.
std::vector<extract::TreeEntry> TreeEntries(const std::vector<PackageEntry>& entries) {
    // Element i of the result describes entries[i]. The engine's callbacks (WantedEntry,
    // ShowTreeProgress, ReportFault) pass that index back and use it on `entries` directly, so the
    // order must be kept.
    std::vector<extract::TreeEntry> tree;
    for (const PackageEntry& entry : entries) {
        extract::TreeEntry e;
        e.name = StoredName(entry);
        e.volume = entry.firstVolume;
        e.index = entry.firstIndex;
        e.method = entry.method;
        e.size = entry.contentSize;
        e.crc = entry.dataCrc;
        e.attributes = entry.attributes;
        e.modifiedTime = entry.modifiedTime;
        e.dataPosition = entry.dataPosition;
        e.storedSize = entry.storedSize;
        e.extraWord = entry.extraWord;
        // An entry whose first and last volumes differ is split across volumes, and the engine
        // must follow it into the next volume.
        e.continues = entry.firstVolume != entry.lastVolume;
        tree.push_back(e);
    }
    return tree;
}

// Which entries share data or a solid block (the engine's one answer).
extract::SharingPlan Sharing(const std::vector<extract::TreeEntry>& tree) {
    // The plan's `dataOf` and `blockOf` are read by index in the same order as `tree`. The
    // pointers handed over point into `tree`, so `tree` must stay alive for this call.
    std::vector<const extract::TreeEntry*> pointers;
    for (const extract::TreeEntry& entry : tree) pointers.push_back(&entry);
    return extract::PlanSharing(pointers);
}

// The open archive and the place of the last entry visited in its directory.
class Cursor {
public:
    // The archive is opened lazily by the first Find; the destructor closes whichever volume is
    // open at the end.
    Cursor(const std::string& path, bool verbose) : path_(path), verbose_(verbose) {}
    ~Cursor() {
        if (archive_ != nullptr) CloseArchive(archive_);
    }
    PackageArchive* archive() { return archive_; }
    const std::string& path() const { return path_; }

    // The node of `entry`'s first piece; nullptr with `reason` and `code`.
    ArchiveEntry* Find(const PackageEntry& entry, std::string* reason, int* code) {
        // The archive is reopened when none is open, its file was released, or the wanted entry
        // begins in another volume. When entries are visited in directory order this happens once
        // per volume.
        if (archive_ == nullptr || archive_->file == nullptr || archive_->header.volumeNumber != entry.firstVolume) {
            if (archive_ != nullptr) CloseArchive(archive_);
            archive_ = OpenVolume(path_, entry.firstVolume, verbose_, reason, code);
            node_ = nullptr;
            if (archive_ == nullptr) return nullptr;
        }
        // The scan restarts from the directory's first record only after Forget or a reopen, or
        // when the wanted record lies behind the current one. Otherwise it steps forward, e.g.
        // from index 3 to 5 takes two NextEntry calls.
        if (node_ == nullptr || entry.firstIndex < index_) {
            node_ = FirstEntry(archive_);
            index_ = 0;
        }
        while (node_ != nullptr && index_ < entry.firstIndex) {
            node_ = NextEntry(node_);
            index_++;
        }
        // Running off the end, or finding a record with other names at that place, means the
        // directory differs from the one ReadPackage read earlier.
        if (node_ == nullptr || !SameNames(node_, entry)) {
            *reason = "the package changed while it was read";
            *code = EXIT_DAMAGED;
            return nullptr;
        }
        return node_;
    }

    // An extraction that changed volumes released the nodes.
    void Forget() { node_ = nullptr; }

private:
    std::string path_;
    bool verbose_;
    // Owned by the cursor and replaced whenever Find needs another volume.
    PackageArchive* archive_ = nullptr;
    ArchiveEntry* node_ = nullptr;
    // The place of `node_` among the records of the open volume, counted from 0 as in
    // PackageEntry::firstIndex.
    size_t index_ = 0;
};

// Runs one extraction of `entry` into `target`.
bool ExtractInto(Cursor* cursor, const PackageEntry& entry, const std::string& shown, ArchiveFile* target,
                 Reporting* reporting, bool verbose, std::string* reason, int* code) {
    // Find has already set `code`; only the entry's name is put in front of its reason here.
    ArchiveEntry* node = cursor->Find(entry, reason, code);
    if (node == nullptr) {
        *reason = shown + ": " + *reason;
        return false;
    }
    reporting->label = shown;
    extract::EntryCall call;
    call.firstVolume = cursor->path();
    call.progress = ShowProgress;
    call.context = reporting;
    uint32_t error = extract::ExtractEntryTo(cursor->archive(), node, target, &call);
    // The engine moved to other volumes, so the cached node can no longer be trusted; the next
    // Find rescans from the first record.
    if (call.volumeChanges > 0) cursor->Forget();
    if (error == ARCHIVE_OK) return true;
    // A missing continuation volume falls through to the mapping at the end, where its code
    // becomes EXIT_DAMAGED.
    if (!call.missingVolume.empty()) {
        *reason = shown + ": continues in " + call.missingVolume + ", which does not exist";
    } else if (ferror(target->stream)) {
        *reason = shown + ": write error: " +
                  (errno == ENOSPC ? std::string("no space left on the disk") : std::string(strerror(errno)));
        *code = EXIT_OUTPUT;
        return false;
    } else {
        *reason = shown + ": " + ErrorText(error, verbose);
    }
    *code = error == ARCHIVE_WRITE_FAILED ? EXIT_OUTPUT : error == ARCHIVE_NO_MEMORY ? EXIT_INTERNAL : EXIT_DAMAGED;
    return false;
}

// The progress line is finished first so the message starts on a line of its own. Every message
// carries the tool's prefix.
void Report(FILE* messages, Progress* progress, const std::string& text) {
    if (progress != nullptr) progress->Finish();
    fprintf(messages, "qstpack: %s\n", text.c_str());
}

// ReadPackage with its fault reported; what could be read is still worth decoding.
int ReadReported(const std::string& path, const CodePage& codePage, Progress* progress, FILE* messages,
                 std::vector<PackageEntry>* entries) {
    // The volume count is not needed here. On a fault `entries` keeps whatever could be read, and
    // the caller decides whether to go on.
    unsigned volumes = 0;
    std::string reason;
    int result = ReadPackage(path, entries, &volumes, &reason, &codePage);
    if (result != EXIT_OK) Report(messages, progress, reason);
    return result;
}

// The patterns in the code page, and which of them matched something.
class Patterns {
public:
    // Each pattern is kept three ways, at the same index: as given (for messages), encoded in the
    // code page (for matching), and whether encoding worked at all. `matched_` starts all false.
    Patterns(const std::vector<std::string>& patterns, const CodePage& codePage) : given_(patterns) {
        for (const std::string& pattern : patterns) {
            std::u32string text;
            std::string stored;
            // A pattern the code page cannot write matches no stored name.
            bool usable = HostTextToUnicode(pattern, &text) && codePage.Encode(text, &stored);
            stored_.push_back(usable ? stored : std::string());
            usable_.push_back(usable);
        }
        matched_.assign(patterns.size(), false);
    }

    // With no patterns every entry is wanted. Otherwise every usable pattern is tried, even after
    // one matched, so each pattern that selects something is marked and not reported later.
    bool Wanted(const PackageEntry& entry) {
        bool wanted = given_.empty();
        for (size_t i = 0; i < stored_.size(); i++) {
            if (!usable_[i]) continue;
            // A pattern with a folder names entries of that folder: the
            // library's lookup would match it against a bare name's file
            // part, so that C:\Nowhere\* took every runtime file.
            bool folderPattern = stored_[i].find('\\') != std::string::npos;
            // An entry neither of whose names holds a backslash is skipped for a folder pattern.
            if (folderPattern && entry.shortName.find('\\') == std::string::npos &&
                entry.longName.find('\\') == std::string::npos) {
                continue;
            }
            // A match on either the short or the long name selects the entry and marks the
            // pattern.
            if (MatchEntryName(entry.shortName.c_str(), stored_[i].c_str()) ||
                (!entry.longName.empty() && MatchEntryName(entry.longName.c_str(), stored_[i].c_str()))) {
                matched_[i] = true;
                wanted = true;
            }
        }
        return wanted;
    }

    // Reports every pattern that matched nothing; EXIT_NO_MATCH when one did not.
    int ReportUnmatched(FILE* messages, Progress* progress) const {
        // Returns EXIT_OK when no patterns were given. Unusable patterns are never marked, so each
        // of them is reported here too.
        int result = EXIT_OK;
        for (size_t i = 0; i < given_.size(); i++) {
            if (matched_[i]) continue;
            Report(messages, progress, "\"" + given_[i] + "\" matches no entry of the package");
            result = EXIT_NO_MATCH;
        }
        return result;
    }

private:
    std::vector<std::string> given_;
    std::vector<std::string> stored_;
    std::vector<bool> usable_;
    std::vector<bool> matched_;
};

// A scratch file that `test` decodes into, made anew in the temporary folder.
ArchiveFile* CreateScratch(std::string* name) {
    // If the temporary folder cannot be found the error is ignored and `folder` is empty, so the
    // scratch file is named in the current folder.
    std::error_code error;
    fs::path folder = fs::temp_directory_path(error);
    // The counter keeps names unique within one run, and the time keeps them apart from earlier
    // runs.
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; attempt++) {
        *name = PathText(folder / ("qstpack-test-" + std::to_string(time(nullptr)) + "-" +
                                   std::to_string(counter++) + ".qsttmp"));
        ArchiveFile* file = CreateNewArchiveFile(name->c_str());
        // Only a name that already exists leads to another try, at most 100 in all. Any other
        // failure returns nullptr at once with errno set, and `name` holds the last name tried.
        if (file != nullptr || errno != EEXIST) return file;
    }
    return nullptr;
}

// Keeps the first fault: Worse(EXIT_OK, EXIT_OUTPUT) is EXIT_OUTPUT, but Worse(EXIT_DAMAGED,
// EXIT_OUTPUT) stays EXIT_DAMAGED.
int Worse(int result, int code) { return result == EXIT_OK ? code : result; }

}  // namespace

int ReadPackage(const std::string& path, std::vector<PackageEntry>* entries, unsigned* volumes,
                std::string* reason, const CodePage* codePage) {
    entries->clear();
    *volumes = 0;
    // True when the last record read has ENTRY_CONTINUED, i.e. its data goes on in the next
    // volume.
    bool continues = false;
    for (unsigned number = 1;; number++) {
        std::string next;
        // Volumes after the first are read only while NextVolumeFile finds them. A missing volume
        // is normal unless the last entry continues into it; `continues` is only ever set after an
        // entry was appended, so `back()` exists here.
        if (number > 1 && extract::NextVolumeFile(path, number, &next) != extract::OK) {
            if (!continues) return EXIT_OK;
            const std::string& name = StoredName(entries->back());
            *reason = (codePage != nullptr ? Shown(name, *codePage) : name) + ": continues in " +
                      VolumeName(path, number) + ", which does not exist";
            return EXIT_DAMAGED;
        }
        int code = EXIT_OK;
        PackageArchive* archive = OpenVolume(path, number, false, reason, &code);
        // A first volume that fails keeps its own exit code; a later one means a package already
        // partly read is damaged.
        if (archive == nullptr) return number == 1 ? code : EXIT_DAMAGED;
        *volumes = number;
        size_t index = 0;
        for (ArchiveEntry* node = FirstEntry(archive); node != nullptr; node = NextEntry(node), index++) {
            // The first record of a volume that carries on the previous entry is merged into it
            // instead of being listed anew. Stored sizes add up (1000 bytes in volume 1 plus 500
            // in volume 2 give 1500), and the time, attributes and CRC come from the last piece.
            if (index == 0 && continues && SameNames(node, entries->back())) {
                PackageEntry& entry = entries->back();
                entry.storedSize += node->storedSize;
                entry.modifiedTime = node->modifiedTime;
                entry.attributes = node->attributes;
                entry.dataCrc = node->dataCrc;
                entry.lastVolume = number;
            } else {
                PackageEntry entry;
                entry.shortName = node->shortName;
                entry.longName = node->longName;
                entry.method = node->method;
                entry.modifiedTime = node->modifiedTime;
                entry.attributes = node->attributes;
                entry.contentSize = node->contentSize;
                entry.dataCrc = node->dataCrc;
                entry.storedSize = node->storedSize;
                entry.firstVolume = entry.lastVolume = number;
                // Cursor::Find walks to this index within `firstVolume` to reach the entry again.
                entry.firstIndex = index;
                entry.dataPosition = node->dataPosition;
                entry.extraWord = node->extraWord;
                entries->push_back(entry);
            }
            // Set by every record, but only the volume's last record decides whether the next
            // volume must continue an entry.
            continues = (node->flags & ENTRY_CONTINUED) != 0;
        }
        CloseArchive(archive);
    }
}

int ListPackage(const std::string& path, const ReadOptions& options, FILE* out, FILE* messages) {
    std::vector<PackageEntry> entries;
    unsigned volumes = 0;
    std::string reason;
    // A read fault is reported, but whatever entries were read are still listed.
    int result = ReadPackage(path, &entries, &volumes, &reason, options.codePage);
    if (result != EXIT_OK) Report(messages, nullptr, reason);
    if (result != EXIT_OK && entries.empty()) return result;
    // Unlike ReadPackage, listing requires `options.codePage` to be set: it is dereferenced here
    // and for every shown name.
    Patterns patterns(options.patterns, *options.codePage);
    fprintf(out, "%10s %10s %-9s %5s %-19s %-8s %-5s %-12s %s\n", "Size", "Stored", "Method", "Ratio",
            "Modified (UTC)", "CRC", "Vol", "Short name", "Name");
    // Solid blocks numbered from 1 in the order they are first met; a
    // block's bytes count once in the total. An entry that shares an
    // earlier one's data names it.
    const extract::SharingPlan plan = Sharing(TreeEntries(entries));
    // Block numbers are assigned before the pattern filter below, so an entry's "bN" is the same
    // whatever the patterns are.
    std::map<size_t, size_t> blocks;  // a block's first entry: its number
    std::set<size_t> counted;
    uint64_t content = 0;
    uint64_t stored = 0;
    size_t listed = 0;
    size_t sharing = 0;
    for (size_t i = 0; i < entries.size(); i++) {
        const PackageEntry& entry = entries[i];
        const PackageEntry* owner = &entries[plan.dataOf[i]];
        size_t blockNumber = 0;
        if (entry.method == METHOD_LZMA_BLOCK) {
            // A solid entry the plan ties to no block is numbered as its own block, keyed by its
            // own index.
            size_t first = plan.blockOf[i] != extract::kNoEntry ? plan.blockOf[i] : i;
            // emplace keeps an existing key, so later members of a block get its number. For
            // example, blocks first met at entries 4 and 9 become b1 and b2.
            blockNumber = blocks.emplace(first, blocks.size() + 1).first->second;
        }
        if (!patterns.Wanted(entry)) continue;
        char when[32] = "-";
        time_t time = static_cast<time_t>(entry.modifiedTime);
        struct tm* broken = gmtime(&time);
        if (broken != nullptr) strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", broken);
        char ratio[16] = "-";
        if (entry.contentSize != 0) {
            // storedSize is 64-bit, so the product cannot overflow: 250 stored of 1000 gives
            // "25%". Empty entries keep "-".
            snprintf(ratio, sizeof ratio, "%u%%", static_cast<unsigned>(entry.storedSize * 100 / entry.contentSize));
        }
        char method[24];
        snprintf(method, sizeof method, "%s", entry.method == METHOD_STORED ? "stored"
                                              : entry.method == METHOD_ZLIB ? "zlib"
                                                                            : "?");
        // True only for the first listed member of a block, which decides whether the stored bytes
        // are added to the total.
        const bool newBlock = blockNumber != 0 && counted.insert(blockNumber).second;
        if (entry.method == METHOD_LZMA_BLOCK) {
            snprintf(method, sizeof method, "lzma b%zu", blockNumber);
            snprintf(ratio, sizeof ratio, "-");
        } else if (entry.method != METHOD_STORED && entry.method != METHOD_ZLIB) {
            snprintf(method, sizeof method, "#%u", entry.method);
        }
        char volume[16];
        if (entry.firstVolume == entry.lastVolume) {
            snprintf(volume, sizeof volume, "%u", entry.firstVolume);
        } else {
            snprintf(volume, sizeof volume, "%u-%u", entry.firstVolume, entry.lastVolume);
        }
        std::string shared;
        if (owner != &entry) shared = "  (data of " + Shown(StoredName(*owner), *options.codePage) + ")";
        fprintf(out, "%10u %10" PRIu64 " %-9s %5s %-19s %08X %-5s %-12s %s%s\n", entry.contentSize,
                entry.storedSize, method, ratio, when, entry.dataCrc, volume,
                Shown(entry.shortName, *options.codePage).c_str(), Shown(StoredName(entry), *options.codePage).c_str(),
                shared.c_str());
        content += entry.contentSize;
        // Entries sharing another's data add their content size but no stored bytes. A block's
        // bytes are added once, at its first listed member.
        if (owner == &entry && (entry.method != METHOD_LZMA_BLOCK || newBlock)) stored += entry.storedSize;
        sharing += owner != &entry ? 1 : 0;
        listed++;
    }
    fprintf(out, "%10" PRIu64 " %10" PRIu64 " %zu entries in %u volume%s", content, stored, listed, volumes,
            volumes == 1 ? "" : "s");
    if (sharing > 0) fprintf(out, ", %zu sharing the data of another", sharing);
    fprintf(out, "\n");
    // The unmatched-pattern code only counts when reading succeeded.
    return Worse(result, patterns.ReportUnmatched(messages, nullptr));
}

namespace {

// The entries of one solid block under test: each gets its result.
struct BlockUnderTest {
    // `decoded` and `total` span the whole block, so the progress line runs once from 0 to the sum
    // of the members' sizes. `results[i]` belongs to `members[i]`.
    Reporting* reporting;
    uint64_t decoded = 0;
    uint64_t total = 0;
    std::vector<uint32_t> results;
};

// The offset and the decoded bytes are not looked at; only the length advances the block-wide
// progress.
int BlockProgress(void* context, size_t, const uint8_t*, size_t length) {
    BlockUnderTest* test = static_cast<BlockUnderTest*>(context);
    test->decoded += length;
    Reporting* reporting = test->reporting;
    if (reporting->progress != nullptr) reporting->progress->Update(reporting->label, test->decoded, test->total);
    return 0;
}

// Decodes the solid block of `members` (entries of one volume sharing its
// data) once, whole, and reports each member that fails. Returns the number
// of faults; `result` takes the worst exit code.
unsigned TestBlock(Cursor* cursor, const std::vector<const PackageEntry*>& members, const ReadOptions& options,
                   Reporting* reporting, FILE* messages, int* result) {
    // The block is reached through its first member's record, which supplies the data position and
    // stored size.
    const PackageEntry& first = *members.front();
    const std::string label = "block of " + Shown(StoredName(first), *options.codePage);
    std::string reason;
    int code = EXIT_OK;
    ArchiveEntry* node = cursor->Find(first, &reason, &code);
    if (node == nullptr) {
        Report(messages, reporting->progress, label + ": " + reason);
        *result = Worse(*result, code);
        // Without the block's record none of its members can be checked, so each member counts as
        // a fault.
        return static_cast<unsigned>(members.size());
    }
    std::vector<BlockEntry> wanted;
    // Every result starts as ARCHIVE_OK; only results the decoder reports through the sink change
    // it.
    BlockUnderTest test{reporting, 0, 0, std::vector<uint32_t>(members.size(), ARCHIVE_OK)};
    for (const PackageEntry* member : members) {
        // Each member is given by its offset in the decoded block, its size and its CRC, in the
        // same order as `members`.
        wanted.push_back({member->extraWord, member->contentSize, member->dataCrc});
        test.total += member->contentSize;
    }
    reporting->label = label;
    ArchiveFile* file = cursor->archive()->file;
    // If the seek fails nothing is decoded and no member fails. The check after the loop then
    // reports this as one fault of the block.
    uint32_t outcome = ARCHIVE_READ_FAILED;
    if (SeekArchiveFile(file, static_cast<long>(node->dataPosition), 0) == 0) {
        BlockInput input = ArchiveFileBlockInput(file);
        BlockSink sink = {BlockProgress,
                          [](void* context, size_t index, uint32_t done) {
                              static_cast<BlockUnderTest*>(context)->results[index] = done;
                          },
                          &test};
        outcome = DecodeBlock(&input, node->storedSize, wanted.data(), wanted.size(), true, &sink);
    }
    unsigned faults = 0;
    for (size_t i = 0; i < members.size(); i++) {
        if (test.results[i] == ARCHIVE_OK) continue;
        Report(messages, reporting->progress,
               Shown(StoredName(*members[i]), *options.codePage) + ": " + ErrorText(test.results[i], options.verbose));
        faults++;
    }
    if (outcome != ARCHIVE_OK && faults == 0) {
        // Every entry intact, but the stream does not end where it says.
        Report(messages, reporting->progress, label + ": " + ErrorText(outcome, options.verbose));
        faults++;
    }
    // When the whole decode ran out of memory the fault is internal; any other fault counts as
    // damage.
    if (faults > 0) *result = Worse(*result, outcome == ARCHIVE_NO_MEMORY ? EXIT_INTERNAL : EXIT_DAMAGED);
    return faults;
}

}  // namespace

int TestPackage(const std::string& path, const ReadOptions& options, Progress* progress, FILE* messages) {
    std::vector<PackageEntry> entries;
    std::string reason;
    // The code page must be set, since every message shows names through it.
    int result = ReadReported(path, *options.codePage, progress, messages, &entries);
    if (result != EXIT_OK && entries.empty()) return result;

    std::string scratchName;
    // One scratch file serves every entry: each extraction rewinds it and overwrites it from
    // offset 0.
    ArchiveFile* target = CreateScratch(&scratchName);
    if (target == nullptr) {
        Report(messages, progress, scratchName + ": cannot create a scratch file: " + strerror(errno));
        return EXIT_OUTPUT;
    }
    Reporting reporting{progress, ""};
    unsigned faults = 0;
    // Data that decoded to a record's size and CRC decodes to the same for
    // every record that shares it with the same claims: decoded once. Solid
    // blocks: every entry of a block tested in one decoding.
    const extract::SharingPlan plan = Sharing(TreeEntries(entries));
    // True only for an entry whose own extraction succeeded. An entry sharing its data is skipped
    // only when that owner is sound; otherwise it is decoded itself.
    std::vector<bool> sound(entries.size(), false);
    {
        Cursor cursor(path, options.verbose);
        // Members are gathered in directory order under the index of the block's first entry, so
        // each block is decoded once, when the loop reaches that entry.
        std::map<size_t, std::vector<const PackageEntry*>> blocks;  // by the block's first entry
        for (size_t i = 0; i < entries.size(); i++) {
            if (plan.blockOf[i] != extract::kNoEntry) blocks[plan.blockOf[i]].push_back(&entries[i]);
        }
        for (size_t i = 0; i < entries.size(); i++) {
            const PackageEntry& entry = entries[i];
            if (plan.blockOf[i] != extract::kNoEntry) {
                // Members other than the first are skipped, as their block's decode already
                // checked them.
                if (plan.blockOf[i] == i) faults += TestBlock(&cursor, blocks[i], options, &reporting, messages, &result);
                continue;
            }
            if (plan.dataOf[i] != i && sound[plan.dataOf[i]]) continue;
            SeekArchiveFile(target, 0, 0);
            int code = EXIT_OK;
            if (!ExtractInto(&cursor, entry, Shown(StoredName(entry), *options.codePage), target, &reporting,
                             options.verbose, &reason, &code)) {
                Report(messages, progress, reason);
                faults++;
                result = Worse(result, code);
            } else {
                sound[i] = true;
            }
        }
    }
    // The cursor's scope has ended, so the package is closed before the scratch file is closed and
    // removed.
    CloseArchiveFile(target);
    remove(scratchName.c_str());
    if (progress != nullptr) progress->Finish();
    // The count is every entry of the package, including those covered by a shared decode or a
    // block. It is printed to stdout, not to `messages`.
    fprintf(stdout, "%zu entries tested, %u fault%s\n", entries.size(), faults, faults == 1 ? "" : "s");
    return result;
}

namespace {

// The command's policy over the engine's walk: which entries (the
// patterns), what a taken name does, and a message and an exit code for
// each fault, after which the walk goes on with the other entries.
struct ExtractCall {
    // Indices passed by the engine's callbacks refer to this vector, in the order TreeEntries
    // kept.
    const std::vector<PackageEntry>* entries;
    const CodePage* codePage;
    Patterns* patterns;
    Existing existing;
    bool verbose;
    const std::string* folder;
    Progress* progress;
    FILE* messages;
    // Starts as the reading result, so a later fault cannot replace a read fault.
    int result = EXIT_OK;
    size_t kept = 0;
    // `shownEntry` and `shown` cache the converted name, so the code-page conversion runs once per
    // entry, not once per progress update.
    size_t shownEntry = extract::kNoEntry;  // the entry the progress line names
    std::string shown{};

    // The qualified name calls the namespace-scope Shown, which this member would otherwise hide.
    std::string Shown(size_t entry) const { return ::Shown(StoredName((*entries)[entry]), *codePage); }
};

bool WantedEntry(void* context, size_t entry) {
    ExtractCall* call = static_cast<ExtractCall*>(context);
    return call->patterns->Wanted((*call->entries)[entry]);
}

// Updates without a current entry, or with no progress line, are ignored.
int ShowTreeProgress(void* context, const extract::TreeProgress& progress) {
    ExtractCall* call = static_cast<ExtractCall*>(context);
    if (call->progress == nullptr || progress.entry == extract::kNoEntry) return 0;
    if (progress.entry != call->shownEntry) {
        call->shownEntry = progress.entry;
        call->shown = call->Shown(progress.entry);
    }
    call->progress->Update(call->shown, progress.entryDone, progress.entrySize);
    return 0;
}

// Returns true in every case, so the walk always goes on. The code stays EXIT_OUTPUT unless the
// stage sets another.
bool ReportFault(void* context, const extract::TreeFault& fault) {
    ExtractCall* call = static_cast<ExtractCall*>(context);
    using Fault = extract::TreeFault;
    std::string shown = fault.entry != extract::kNoEntry ? call->Shown(fault.entry) : std::string();
    std::string text;
    int code = EXIT_OUTPUT;
    switch (fault.stage) {
    case Fault::PLAN:
        text = "code page " + std::to_string(call->codePage->number()) +
               ": names cannot be compared as Windows compares them: " + extract::ResultText(fault.result);
        code = EXIT_INPUT;
        break;
    case Fault::TARGET:
        text = *call->folder + ": cannot open the folder: " + extract::ResultText(fault.result);
        break;
    case Fault::NAME:
        text = shown + ": refused: " + fault.detail;
        code = EXIT_DAMAGED;
        break;
    case Fault::CLASH:
        text = shown + ": refused: an earlier entry was extracted to the same path or needs it as a folder";
        code = EXIT_DAMAGED;
        break;
    case Fault::CREATE:
        // With --keep a taken name is only counted: no message and no change to the exit code.
        if (fault.result == extract::NAME_TAKEN && call->existing == Existing::KEEP) {
            call->kept++;
            return true;
        }
        text = fault.result == extract::NAME_TAKEN
                   ? shown + ": a file of this name is there already (--overwrite replaces it, --keep leaves it "
                             "without a message)"
                   : shown + ": " + extract::ResultText(fault.result);
        break;
    case Fault::DATA:
        if (fault.result == extract::CANNOT_OPEN) {
            text = shown + ": " + fault.detail;
        } else if (!fault.detail.empty()) {
            text = shown + ": continues in " + fault.detail + ", which does not exist";
        } else {
            text = shown + ": " + ErrorText(static_cast<uint32_t>(fault.result), call->verbose);
        }
        code = EXIT_DAMAGED;
        break;
    case Fault::WRITE:
        text = shown + ": cannot write: " + extract::ResultText(fault.result);
        break;
    }
    // Running out of memory is internal at whatever stage it happens.
    if (fault.result == extract::NO_MEMORY) code = EXIT_INTERNAL;
    Report(call->messages, call->progress, text);
    call->result = Worse(call->result, code);
    return true;
}

}  // namespace

int ExtractPackage(const std::string& path, const std::string& folder, const ReadOptions& options,
                   Existing existing, Progress* progress, FILE* messages) {
    std::vector<PackageEntry> entries;
    int result = ReadReported(path, *options.codePage, progress, messages, &entries);
    if (result != EXIT_OK && entries.empty()) return result;
    // `request.entries` points at this vector, so it must outlive ExtractTree.
    std::vector<extract::TreeEntry> tree = TreeEntries(entries);
    Patterns patterns(options.patterns, *options.codePage);
    ExtractCall call{&entries, options.codePage, &patterns, existing, options.verbose, &folder, progress, messages};
    // Overrides the member's default so a read fault stays the first result.
    call.result = result;

    extract::TreeRequest request;
    request.firstVolume = path;
    request.entries = &tree;
    request.wanted = WantedEntry;
    request.wantedContext = &call;
    request.folder = HostPath(folder).native();
    request.createFolder = true;
    request.codePage = options.codePage->number();
    // Both REFUSE and KEEP leave the existing file; they differ only in ReportFault's handling of
    // NAME_TAKEN.
    request.taken = existing == Existing::OVERWRITE ? extract::Target::Taken::REPLACE_FILE_OR_LINK
                                                    : extract::Target::Taken::KEEP;
    request.rollBack = false;  // what was extracted stays; each fault is reported
    extract::TreeCallbacks callbacks;
    callbacks.progress = ShowTreeProgress;
    callbacks.fault = ReportFault;
    callbacks.context = &call;
    extract::TreeOutcome outcome;
    std::string reason;
    int code = EXIT_OK;
    // The walk starts from an archive already opened on volume 1; its open failure is reported
    // like a read fault.
    PackageArchive* archive = OpenVolume(path, 1, options.verbose, &reason, &code);
    if (archive == nullptr) {
        Report(messages, progress, reason);
        return Worse(call.result, code);
    }
    // The engine gets the archive pointer's address, so it is tested for null before being closed.
    extract::ExtractTree(&archive, request, callbacks, &outcome);
    if (archive != nullptr) CloseArchive(archive);
    if (progress != nullptr) progress->Finish();
    // Unmatched patterns are reported only after the walk, once every entry has been offered to
    // Wanted.
    result = Worse(call.result, patterns.ReportUnmatched(messages, progress));
    // `written` counts only files the engine reports as extracted, out of every entry in the
    // package.
    fprintf(stdout, "%zu of %zu entries extracted into %s", outcome.written, entries.size(), folder.c_str());
    if (call.kept > 0) fprintf(stdout, ", %zu kept as they were", call.kept);
    fprintf(stdout, "\n");
    return result;
}
