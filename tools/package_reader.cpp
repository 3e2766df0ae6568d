// Package reading for list, test and extract. One archive object at a time is
// open; the tool's callback answers volume requests with the next volume's
// file name, and refuses when that file does not exist (the library would
// otherwise create it empty). Entries are visited in directory order through
// a cursor, so a package of n entries costs n steps, not n lookups.
#include "package_reader.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <tuple>

#include "archive/archive.h"
#include "entry_path.h"
#include "exit_codes.h"
#include "tool_platform.h"

namespace fs = std::filesystem;

namespace {

// What the callback needs: the package's first volume, the progress line,
// and how many volume changes the running extraction made.
struct CallbackState {
    std::string path;
    Progress* progress = nullptr;
    std::string label;
    std::string missingVolume;
    unsigned volumeChanges = 0;
};
CallbackState g_callback;

std::string VolumeName(const std::string& path, unsigned number) {
    char name[kMaxArchiveName + 1];
    if (!VolumeFileName(path.c_str(), number, name, sizeof name)) return path;
    return name;
}

bool FileExists(const std::string& path) {
    FILE* probe = fopen(path.c_str(), "rb");
    if (probe == nullptr) return false;
    fclose(probe);
    return true;
}

int32_t ToolCallback(int32_t code, void* data, uint32_t) {
    if (code == ARCHIVE_PROGRESS) {
        const ProgressRecord* record = static_cast<const ProgressRecord*>(data);
        if (g_callback.progress != nullptr) g_callback.progress->Update(g_callback.label, record->done, record->total);
        return 1;
    }
    if (code == ARCHIVE_NEXT_VOLUME) {
        VolumeRequest* request = static_cast<VolumeRequest*>(data);
        g_callback.volumeChanges++;
        std::string next = VolumeName(g_callback.path, request->volumeNumber);
        if (!FileExists(next) || next.size() >= sizeof request->name) {
            g_callback.missingVolume = next;
            return 0;
        }
        snprintf(request->name, sizeof request->name, "%s", next.c_str());
        return 1;
    }
    return 1;
}

std::string ErrorText(uint32_t code, bool verbose) {
    std::string text = ArchiveErrorText(code);
    return verbose ? text + " (package library error " + std::to_string(code) + ")" : text;
}

int OpenFailureCode(uint32_t error) {
    if (error == ARCHIVE_RECORD_CRC || error == ARCHIVE_READ_FAILED) return EXIT_DAMAGED;
    if (error == ARCHIVE_NO_MEMORY) return EXIT_INTERNAL;
    return EXIT_INPUT;
}

bool g_verbose = false;

PackageArchive* OpenVolume(const std::string& path, unsigned number, std::string* reason, int* code) {
    std::string file = VolumeName(path, number);
    // A FIFO or a device would block the open or the scan for ever.
    std::error_code error;
    fs::file_status status = fs::status(HostPath(file), error);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        *reason = file + ": not a regular file";
        *code = EXIT_INPUT;
        return nullptr;
    }
    PackageArchive* archive = OpenArchive(file.c_str(), OPEN_NEVER_CREATE | OPEN_READ_ONLY, ToolCallback);
    if (archive == nullptr) {
        uint32_t failure = GetArchiveError();
        *reason = file + ": " + ErrorText(failure, g_verbose);
        *code = OpenFailureCode(failure);
    }
    return archive;
}

bool SameNames(const ArchiveEntry* node, const PackageEntry& entry) {
    return entry.shortName == node->shortName && entry.longName == node->longName;
}

// The stored name an entry goes by.
const std::string& StoredName(const PackageEntry& entry) {
    return entry.longName.empty() ? entry.shortName : entry.longName;
}

std::string Shown(const std::string& stored, const CodePage& codePage) {
    return UnicodeToHostText(codePage.Decode(stored));
}

// The open archive and the place of the last entry visited in its directory.
class Cursor {
public:
    explicit Cursor(const std::string& path) : path_(path) {}
    ~Cursor() {
        if (archive_ != nullptr) CloseArchive(archive_);
    }
    PackageArchive* archive() { return archive_; }

    // The node of `entry`'s first piece; nullptr with `reason` and `code`.
    ArchiveEntry* Find(const PackageEntry& entry, std::string* reason, int* code) {
        if (archive_ == nullptr || archive_->file == nullptr || archive_->header.volumeNumber != entry.firstVolume) {
            if (archive_ != nullptr) CloseArchive(archive_);
            archive_ = OpenVolume(path_, entry.firstVolume, reason, code);
            node_ = nullptr;
            if (archive_ == nullptr) return nullptr;
        }
        if (node_ == nullptr || entry.firstIndex < index_) {
            node_ = FirstEntry(archive_);
            index_ = 0;
        }
        while (node_ != nullptr && index_ < entry.firstIndex) {
            node_ = NextEntry(node_);
            index_++;
        }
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
    PackageArchive* archive_ = nullptr;
    ArchiveEntry* node_ = nullptr;
    size_t index_ = 0;
};

// Runs one extraction of `entry` into `target`.
bool ExtractInto(Cursor* cursor, const PackageEntry& entry, const std::string& shown, ArchiveFile* target,
                 std::string* reason, int* code) {
    ArchiveEntry* node = cursor->Find(entry, reason, code);
    if (node == nullptr) {
        *reason = shown + ": " + *reason;
        return false;
    }
    g_callback.label = shown;
    g_callback.missingVolume.clear();
    g_callback.volumeChanges = 0;
    int extracted = ExtractEntryAt(cursor->archive(), node, nullptr, target);
    if (g_callback.volumeChanges > 0) cursor->Forget();
    if (extracted) return true;
    uint32_t error = GetArchiveError();
    if (!g_callback.missingVolume.empty()) {
        *reason = shown + ": continues in " + g_callback.missingVolume + ", which does not exist";
    } else if (ferror(target->stream)) {
        *reason = shown + ": write error: " +
                  (errno == ENOSPC ? std::string("no space left on the disk") : std::string(strerror(errno)));
        *code = EXIT_OUTPUT;
        return false;
    } else {
        *reason = shown + ": " + ErrorText(error, g_verbose);
    }
    *code = error == ARCHIVE_WRITE_FAILED ? EXIT_OUTPUT : error == ARCHIVE_NO_MEMORY ? EXIT_INTERNAL : EXIT_DAMAGED;
    return false;
}

void Report(FILE* messages, Progress* progress, const std::string& text) {
    if (progress != nullptr) progress->Finish();
    fprintf(messages, "qstpack: %s\n", text.c_str());
}

// ReadPackage with its fault reported; what could be read is still worth decoding.
int ReadReported(const std::string& path, const CodePage& codePage, Progress* progress, FILE* messages,
                 std::vector<PackageEntry>* entries) {
    unsigned volumes = 0;
    std::string reason;
    int result = ReadPackage(path, entries, &volumes, &reason, &codePage);
    if (result != EXIT_OK) Report(messages, progress, reason);
    return result;
}

// The patterns in the code page, and which of them matched something.
class Patterns {
public:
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

    bool Wanted(const PackageEntry& entry) {
        bool wanted = given_.empty();
        for (size_t i = 0; i < stored_.size(); i++) {
            if (!usable_[i]) continue;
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
    std::error_code error;
    fs::path folder = fs::temp_directory_path(error);
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; attempt++) {
        *name = PathText(folder / ("qstpack-test-" + std::to_string(time(nullptr)) + "-" +
                                   std::to_string(counter++) + ".qsttmp"));
        ArchiveFile* file = CreateNewArchiveFile(name->c_str());
        if (file != nullptr || errno != EEXIST) return file;
    }
    return nullptr;
}

int Worse(int result, int code) { return result == EXIT_OK ? code : result; }

}  // namespace

int ReadPackage(const std::string& path, std::vector<PackageEntry>* entries, unsigned* volumes,
                std::string* reason, const CodePage* codePage) {
    entries->clear();
    *volumes = 0;
    bool continues = false;
    for (unsigned number = 1;; number++) {
        if (number > 1 && !FileExists(VolumeName(path, number))) {
            if (!continues) return EXIT_OK;
            const std::string& name = StoredName(entries->back());
            *reason = (codePage != nullptr ? Shown(name, *codePage) : name) + ": continues in " +
                      VolumeName(path, number) + ", which does not exist";
            return EXIT_DAMAGED;
        }
        int code = EXIT_OK;
        PackageArchive* archive = OpenVolume(path, number, reason, &code);
        if (archive == nullptr) return number == 1 ? code : EXIT_DAMAGED;
        *volumes = number;
        size_t index = 0;
        for (ArchiveEntry* node = FirstEntry(archive); node != nullptr; node = NextEntry(node), index++) {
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
                entry.firstIndex = index;
                entry.dataPosition = node->dataPosition;
                entries->push_back(entry);
            }
            continues = (node->flags & ENTRY_CONTINUED) != 0;
        }
        CloseArchive(archive);
    }
}

int ListPackage(const std::string& path, const ReadOptions& options, FILE* out, FILE* messages) {
    g_verbose = options.verbose;
    std::vector<PackageEntry> entries;
    unsigned volumes = 0;
    std::string reason;
    int result = ReadPackage(path, &entries, &volumes, &reason, options.codePage);
    if (result != EXIT_OK) Report(messages, nullptr, reason);
    if (result != EXIT_OK && entries.empty()) return result;
    Patterns patterns(options.patterns, *options.codePage);
    fprintf(out, "%10s %10s %-6s %5s %-19s %-8s %-5s %-12s %s\n", "Size", "Stored", "Method", "Ratio",
            "Modified (UTC)", "CRC", "Vol", "Short name", "Name");
    uint64_t content = 0;
    uint64_t stored = 0;
    size_t listed = 0;
    size_t sharing = 0;
    // The first entry of every stored data, by where it is and what it holds.
    std::map<std::tuple<unsigned, uint32_t, uint64_t, uint32_t>, const PackageEntry*> owners;
    for (const PackageEntry& entry : entries) {
        const PackageEntry* owner = &entry;
        if (entry.storedSize > 0) {
            auto key = std::make_tuple(entry.firstVolume, entry.dataPosition, entry.storedSize, entry.dataCrc);
            owner = owners.emplace(key, &entry).first->second;
        }
        if (!patterns.Wanted(entry)) continue;
        char when[32] = "-";
        time_t time = static_cast<time_t>(entry.modifiedTime);
        struct tm* broken = gmtime(&time);
        if (broken != nullptr) strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", broken);
        char ratio[16] = "-";
        if (entry.contentSize != 0) {
            snprintf(ratio, sizeof ratio, "%u%%", static_cast<unsigned>(entry.storedSize * 100 / entry.contentSize));
        }
        char method[16];
        snprintf(method, sizeof method, "%s", entry.method == METHOD_STORED ? "stored"
                                              : entry.method == METHOD_ZLIB ? "zlib"
                                                                            : "?");
        if (entry.method != METHOD_STORED && entry.method != METHOD_ZLIB) {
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
        fprintf(out, "%10u %10" PRIu64 " %-6s %5s %-19s %08X %-5s %-12s %s%s\n", entry.contentSize,
                entry.storedSize, method, ratio, when, entry.dataCrc, volume,
                Shown(entry.shortName, *options.codePage).c_str(), Shown(StoredName(entry), *options.codePage).c_str(),
                shared.c_str());
        content += entry.contentSize;
        if (owner == &entry) stored += entry.storedSize;
        sharing += owner != &entry ? 1 : 0;
        listed++;
    }
    fprintf(out, "%10" PRIu64 " %10" PRIu64 " %zu entries in %u volume%s", content, stored, listed, volumes,
            volumes == 1 ? "" : "s");
    if (sharing > 0) fprintf(out, ", %zu sharing the data of another", sharing);
    fprintf(out, "\n");
    return Worse(result, patterns.ReportUnmatched(messages, nullptr));
}

int TestPackage(const std::string& path, const ReadOptions& options, Progress* progress, FILE* messages) {
    g_verbose = options.verbose;
    std::vector<PackageEntry> entries;
    std::string reason;
    int result = ReadReported(path, *options.codePage, progress, messages, &entries);
    if (result != EXIT_OK && entries.empty()) return result;

    std::string scratchName;
    ArchiveFile* target = CreateScratch(&scratchName);
    if (target == nullptr) {
        Report(messages, progress, scratchName + ": cannot create a scratch file: " + strerror(errno));
        return EXIT_OUTPUT;
    }
    g_callback = CallbackState{path, progress, "", "", 0};
    unsigned faults = 0;
    // Data that decoded to a record's size and CRC decodes to the same for
    // every record that shares it with the same claims: decoded once.
    std::set<std::tuple<unsigned, uint32_t, uint64_t, uint16_t, uint32_t, uint32_t>> sound;
    {
        Cursor cursor(path);
        for (const PackageEntry& entry : entries) {
            const bool oneVolume = entry.firstVolume == entry.lastVolume;
            const auto key = std::make_tuple(entry.firstVolume, entry.dataPosition, entry.storedSize, entry.method,
                                             entry.contentSize, entry.dataCrc);
            if (oneVolume && sound.count(key) != 0) continue;
            SeekArchiveFile(target, 0, 0);
            int code = EXIT_OK;
            if (!ExtractInto(&cursor, entry, Shown(StoredName(entry), *options.codePage), target, &reason, &code)) {
                Report(messages, progress, reason);
                faults++;
                result = Worse(result, code);
            } else if (oneVolume) {
                sound.insert(key);
            }
        }
    }
    CloseArchiveFile(target);
    remove(scratchName.c_str());
    if (progress != nullptr) progress->Finish();
    fprintf(stdout, "%zu entries tested, %u fault%s\n", entries.size(), faults, faults == 1 ? "" : "s");
    return result;
}

int ExtractPackage(const std::string& path, const std::string& folder, const ReadOptions& options,
                   Existing existing, Progress* progress, FILE* messages) {
    g_verbose = options.verbose;
    const CodePage& codePage = *options.codePage;
    std::vector<PackageEntry> entries;
    std::string reason;
    int result = ReadReported(path, *options.codePage, progress, messages, &entries);
    if (result != EXIT_OK && entries.empty()) return result;
    OutputFolder* output = OpenOutputFolder(HostPath(folder), &reason);
    if (output == nullptr) {
        Report(messages, progress, reason);
        return EXIT_OUTPUT;
    }

    g_callback = CallbackState{path, progress, "", "", 0};
    Patterns patterns(options.patterns, codePage);
    unsigned extracted = 0;
    unsigned kept = 0;
    std::set<std::u32string> written;  // as Windows compares names
    auto fail = [&](int code, const std::string& text) {
        Report(messages, progress, text);
        result = Worse(result, code);
    };
    {
        Cursor cursor(path);
        for (const PackageEntry& entry : entries) {
            if (!patterns.Wanted(entry)) continue;
            std::string shown = Shown(StoredName(entry), codePage);
            std::string relative;
            if (!EntryRelativePath(StoredName(entry), &relative, &reason)) {
                fail(EXIT_DAMAGED, shown + ": refused: " + reason);
                continue;
            }
            if (!written.insert(codePage.Fold(relative)).second) {
                fail(EXIT_DAMAGED, shown + ": refused: an earlier entry was extracted to the same path " +
                                       Shown(relative, codePage));
                continue;
            }
            std::vector<fs::path> folders;
            for (size_t start = 0;;) {
                size_t slash = relative.find('/', start);
                folders.push_back(UnicodeToNative(codePage.Decode(relative.substr(start, slash - start))));
                if (slash == std::string::npos) break;
                start = slash + 1;
            }
            fs::path name = folders.back();
            folders.pop_back();
            bool exists = false;
            OutputFile* file =
                CreateOutputFile(output, folders, name, existing == Existing::OVERWRITE, &exists, &reason);
            if (file == nullptr && exists) {
                if (existing == Existing::KEEP) {
                    kept++;
                } else {
                    fail(EXIT_OUTPUT, shown + ": a file of this name is there already (--overwrite replaces it, "
                                              "--keep leaves it without a message)");
                }
                continue;
            }
            if (file == nullptr) {
                fail(EXIT_OUTPUT, shown + ": " + reason);
                continue;
            }
            ArchiveFile target = {OutputStream(file), nullptr};
            int code = EXIT_OK;
            if (!ExtractInto(&cursor, entry, shown, &target, &reason, &code)) {
                // A damaged or partial file is never put in place.
                AbandonOutputFile(file);
                fail(code, reason);
                continue;
            }
            if (!CommitOutputFile(file, entry.attributes & APPLIED_ATTRIBUTES, &exists, &reason)) {
                fail(EXIT_OUTPUT, exists ? shown + ": a file of this name appeared meanwhile; it was left as it is"
                                         : shown + ": " + reason);
                continue;
            }
            extracted++;
        }
    }
    CloseOutputFolder(output);
    if (progress != nullptr) progress->Finish();
    result = Worse(result, patterns.ReportUnmatched(messages, progress));
    fprintf(stdout, "%u of %zu entries extracted into %s", extracted, entries.size(), folder.c_str());
    if (kept > 0) fprintf(stdout, ", %u kept as they were", kept);
    fprintf(stdout, "\n");
    return result;
}
