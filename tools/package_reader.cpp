// Package reading for list, test and extract. One archive object at a time is
// open; the tool's callback answers volume requests with the next volume's
// file name, and refuses when that file does not exist (the library would
// otherwise create it empty).
#include "package_reader.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <system_error>

#include "archive/archive.h"
#include "entry_path.h"
#include "exit_codes.h"
#include "package_writer.h"

namespace fs = std::filesystem;

namespace {

// What the callback needs: the package's first volume, the progress line.
struct CallbackState {
    std::string path;
    Progress* progress = nullptr;
    std::string label;
    std::string missingVolume;
};
CallbackState g_callback;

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
        std::string next = VolumeFileName(g_callback.path, request->volumeNumber);
        if (!FileExists(next) || next.size() >= sizeof request->name) {
            g_callback.missingVolume = next;
            return 0;
        }
        snprintf(request->name, sizeof request->name, "%s", next.c_str());
        return 1;
    }
    return 1;
}

int OpenFailureCode(uint32_t error) {
    if (error == ARCHIVE_RECORD_CRC || error == ARCHIVE_READ_FAILED) return EXIT_DAMAGED;
    if (error == ARCHIVE_NO_MEMORY) return EXIT_INTERNAL;
    return EXIT_INPUT;
}

PackageArchive* OpenVolume(const std::string& path, unsigned number, std::string* reason, int* code) {
    std::string file = VolumeFileName(path, number);
    PackageArchive* archive = OpenArchive(file.c_str(), OPEN_NEVER_CREATE | OPEN_READ_ONLY, ToolCallback);
    if (archive == nullptr) {
        uint32_t error = GetArchiveError();
        *reason = file + ": " + ArchiveErrorText(error);
        *code = OpenFailureCode(error);
    }
    return archive;
}

bool SameNames(const ArchiveEntry* node, const PackageEntry& entry) {
    return entry.shortName == node->shortName && entry.longName == (node->longName ? node->longName : "");
}

std::string DisplayName(const PackageEntry& entry) {
    return entry.longName.empty() ? entry.shortName : entry.longName;
}

// Runs one extraction into `target`, the archive opened on the entry's first volume.
uint32_t ExtractInto(PackageArchive** archive, const std::string& path, const PackageEntry& entry,
                     ArchiveFile* target, std::string* reason, int* code) {
    if (*archive == nullptr || (*archive)->file == nullptr || (*archive)->header.volumeNumber != entry.firstVolume) {
        if (*archive != nullptr) CloseArchive(*archive);
        *archive = OpenVolume(path, entry.firstVolume, reason, code);
        if (*archive == nullptr) return ARCHIVE_CANNOT_OPEN;
    }
    std::string name = DisplayName(entry);
    ArchiveEntry* found = FindEntry(*archive, name.c_str());
    if (found == nullptr || !SameNames(found, entry)) {
        *reason = name + ": another entry of the package answers to this name first";
        *code = EXIT_DAMAGED;
        return ARCHIVE_NO_ENTRY;
    }
    g_callback.label = name;
    g_callback.missingVolume.clear();
    if (ExtractEntry(*archive, name.c_str(), nullptr, target)) return ARCHIVE_OK;
    uint32_t error = GetArchiveError();
    if (!g_callback.missingVolume.empty()) {
        *reason = name + ": continues in " + g_callback.missingVolume + ", which does not exist";
    } else if (ferror(target->stream)) {
        *reason = name + ": write error: " + strerror(errno);
        *code = EXIT_OUTPUT;
        return error;
    } else {
        *reason = name + ": " + ArchiveErrorText(error);
    }
    *code = error == ARCHIVE_WRITE_FAILED ? EXIT_OUTPUT : error == ARCHIVE_NO_MEMORY ? EXIT_INTERNAL : EXIT_DAMAGED;
    return error;
}

void Report(FILE* messages, Progress* progress, const std::string& text) {
    if (progress != nullptr) progress->Finish();
    fprintf(messages, "qstpack: %s\n", text.c_str());
}

// ReadPackage with its fault reported; what could be read is still worth decoding.
int ReadReported(const std::string& path, Progress* progress, FILE* messages, std::vector<PackageEntry>* entries) {
    unsigned volumes = 0;
    std::string reason;
    int result = ReadPackage(path, entries, &volumes, &reason);
    if (result != EXIT_OK) Report(messages, progress, reason);
    return result;
}

}  // namespace

std::string ArchiveErrorText(uint32_t code) {
    switch (code) {
        case ARCHIVE_OK: return "no error";
        case ARCHIVE_NO_MEMORY: return "out of memory (error 1)";
        case ARCHIVE_ABORTED: return "aborted: the data is cut short or damaged, or a volume is missing (error 2)";
        case ARCHIVE_BAD_METHOD: return "unsupported compression method (error 4)";
        case ARCHIVE_CONTENT_CRC: return "the content does not match its CRC (error 5)";
        case ARCHIVE_RECORD_CRC: return "a package record is damaged (error 6)";
        case ARCHIVE_READ_FAILED: return "a package record is cut short (error 7)";
        case ARCHIVE_WRITE_FAILED: return "cannot write the output file (error 8)";
        case ARCHIVE_NOT_FOUND: return "no package found in the file (error 11)";
        case ARCHIVE_CANNOT_OPEN: return "cannot open the file (error 13)";
        case ARCHIVE_NO_ENTRY: return "entry not found (error 14)";
        default: return "package library error " + std::to_string(code);
    }
}

int ReadPackage(const std::string& path, std::vector<PackageEntry>* entries, unsigned* volumes,
                std::string* reason) {
    entries->clear();
    *volumes = 0;
    bool continues = false;
    for (unsigned number = 1;; number++) {
        if (number > 1 && !FileExists(VolumeFileName(path, number))) {
            if (!continues) return EXIT_OK;
            *reason = entries->back().longName + ": continues in " + VolumeFileName(path, number) +
                      ", which does not exist";
            return EXIT_DAMAGED;
        }
        int code = EXIT_OK;
        PackageArchive* archive = OpenVolume(path, number, reason, &code);
        if (archive == nullptr) return number == 1 ? code : EXIT_DAMAGED;
        *volumes = number;
        bool first = true;
        for (ArchiveEntry* node = archive->entries; node != nullptr && node->recordCode != 0; node = node->next) {
            if (first && continues && SameNames(node, entries->back())) {
                PackageEntry& entry = entries->back();
                entry.storedSize += node->storedSize;
                entry.modifiedTime = node->modifiedTime;
                entry.attributes = node->attributes;
                entry.dataCrc = node->dataCrc;
                entry.lastVolume = number;
            } else {
                PackageEntry entry;
                entry.shortName = node->shortName;
                entry.longName = node->longName != nullptr ? node->longName : "";
                entry.method = node->method;
                entry.modifiedTime = node->modifiedTime;
                entry.attributes = node->attributes;
                entry.contentSize = node->contentSize;
                entry.dataCrc = node->dataCrc;
                entry.storedSize = node->storedSize;
                entry.firstVolume = entry.lastVolume = number;
                entries->push_back(entry);
            }
            continues = (node->flags & ENTRY_CONTINUED) != 0;
            first = false;
        }
        CloseArchive(archive);
    }
}

int ListPackage(const std::string& path, FILE* out, std::string* reason) {
    std::vector<PackageEntry> entries;
    unsigned volumes = 0;
    int result = ReadPackage(path, &entries, &volumes, reason);
    if (result != EXIT_OK && entries.empty()) return result;
    fprintf(out, "%10s %10s %-6s %5s %-19s %-8s %-5s %-12s %s\n", "Size", "Stored", "Method", "Ratio",
            "Modified (UTC)", "CRC", "Vol", "Short name", "Name");
    uint64_t content = 0;
    uint64_t stored = 0;
    for (const PackageEntry& entry : entries) {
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
        fprintf(out, "%10u %10" PRIu64 " %-6s %5s %-19s %08X %-5s %-12s %s\n", entry.contentSize, entry.storedSize,
                method, ratio, when, entry.dataCrc, volume, entry.shortName.c_str(), DisplayName(entry).c_str());
        content += entry.contentSize;
        stored += entry.storedSize;
    }
    fprintf(out, "%10" PRIu64 " %10" PRIu64 " %zu entries in %u volume%s\n", content, stored, entries.size(), volumes,
            volumes == 1 ? "" : "s");
    return result;
}

int TestPackage(const std::string& path, Progress* progress, FILE* messages) {
    std::vector<PackageEntry> entries;
    std::string reason;
    int result = ReadReported(path, progress, messages, &entries);
    if (result != EXIT_OK && entries.empty()) return result;

    std::error_code error;
    fs::path scratch = fs::temp_directory_path(error) / ("qstpack-test-" + std::to_string(time(nullptr)) + "-" +
                                                         std::to_string(reinterpret_cast<uintptr_t>(&entries)));
    ArchiveFile* target = OpenArchiveFile(scratch.string().c_str(), "w+b");
    if (target == nullptr) {
        Report(messages, progress, scratch.string() + ": cannot create a scratch file: " + strerror(errno));
        return EXIT_OUTPUT;
    }
    g_callback = CallbackState{ArchiveFileName(path), progress, "", ""};
    PackageArchive* archive = nullptr;
    unsigned faults = 0;
    for (const PackageEntry& entry : entries) {
        SeekArchiveFile(target, 0, 0);
        int code = EXIT_OK;
        if (ExtractInto(&archive, path, entry, target, &reason, &code) != ARCHIVE_OK) {
            Report(messages, progress, reason);
            faults++;
            if (result == EXIT_OK) result = code;
        }
    }
    if (archive != nullptr) CloseArchive(archive);
    CloseArchiveFile(target);
    fs::remove(scratch, error);
    if (progress != nullptr) progress->Finish();
    fprintf(stdout, "%zu entries tested, %u fault%s\n", entries.size(), faults, faults == 1 ? "" : "s");
    return result;
}

int ExtractPackage(const std::string& path, const std::string& folder, const std::vector<std::string>& patterns,
                   Progress* progress, FILE* messages) {
    std::vector<PackageEntry> entries;
    std::string reason;
    int result = ReadReported(path, progress, messages, &entries);
    if (result != EXIT_OK && entries.empty()) return result;

    g_callback = CallbackState{ArchiveFileName(path), progress, "", ""};
    PackageArchive* archive = nullptr;
    unsigned extracted = 0;
    std::set<std::string> written;  // upper-cased: Windows folders ignore case
    auto fail = [&](int code, const std::string& text) {
        Report(messages, progress, text);
        if (result == EXIT_OK) result = code;
    };
    for (const PackageEntry& entry : entries) {
        std::string name = DisplayName(entry);
        bool wanted = patterns.empty();
        for (const std::string& pattern : patterns) {
            if (MatchEntryName(entry.shortName.c_str(), pattern.c_str()) ||
                (!entry.longName.empty() && MatchEntryName(entry.longName.c_str(), pattern.c_str()))) {
                wanted = true;
            }
        }
        if (!wanted) continue;
        std::string relative;
        if (!EntryRelativePath(name, &relative, &reason)) {
            fail(EXIT_DAMAGED, name + ": refused: " + reason);
            continue;
        }
        std::string key = relative;
        for (char& c : key) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        if (!written.insert(key).second) {
            fail(EXIT_DAMAGED, name + ": refused: an earlier entry was extracted to the same path " + relative);
            continue;
        }
        fs::path output = fs::path(folder) / fs::path(relative);
        std::error_code error;
        fs::create_directories(output.parent_path(), error);
        if (error) {
            fail(EXIT_OUTPUT, output.parent_path().string() + ": cannot create the folder: " + error.message());
            continue;
        }
        if (fs::is_directory(output, error)) {
            fail(EXIT_OUTPUT, output.string() + ": a folder of this name is in the way");
            continue;
        }
        ArchiveFile* target = OpenArchiveFile(output.string().c_str(), "w+b");
        if (target == nullptr) {
            fail(EXIT_OUTPUT, output.string() + ": cannot create: " + strerror(errno));
            continue;
        }
        int code = EXIT_OK;
        uint32_t outcome = ExtractInto(&archive, path, entry, target, &reason, &code);
        CloseArchiveFile(target);
        // Time and attributes belong to a complete file, also one whose CRC failed.
        if (outcome == ARCHIVE_OK || outcome == ARCHIVE_CONTENT_CRC) {
            SetPathAttributes(output.string().c_str(), entry.attributes & APPLIED_ATTRIBUTES);
        }
        if (outcome != ARCHIVE_OK) {
            fail(code, reason);
            continue;
        }
        extracted++;
    }
    if (archive != nullptr) CloseArchive(archive);
    if (progress != nullptr) progress->Finish();
    fprintf(stdout, "%u of %zu entries extracted into %s\n", extracted, entries.size(), folder.c_str());
    return result;
}
