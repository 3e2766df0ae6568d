// Opens arbitrary bytes as a package and extracts every entry into a scratch
// directory ($QST_FUZZ_SCRATCH, or a new one in /tmp). Volume requests are answered with the same file a few times and
// then refused; large outputs are cancelled through the progress callback so
// that a small input cannot keep the run busy writing.
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "archive/archive.h"

namespace {

std::string scratch;
std::string packagePath;
int volumeRequests = 0;

constexpr uint32_t kMaxOutput = 1u << 20;
constexpr int kMaxVolumeRequests = 3;
constexpr int kMaxEntries = 64;

int32_t Callback(int32_t code, void* data, uint32_t) {
    if (code == ARCHIVE_PROGRESS) {
        const ProgressRecord* record = static_cast<const ProgressRecord*>(data);
        return record->done > kMaxOutput ? ARCHIVE_CANCEL : 1;
    }
    if (code == ARCHIVE_NEXT_VOLUME && ++volumeRequests <= kMaxVolumeRequests) {
        VolumeRequest* request = static_cast<VolumeRequest*>(data);
        snprintf(request->name, sizeof request->name, "%s", packagePath.c_str());
        return 1;
    }
    return 0;
}

void ClearScratch() {
    DIR* directory = opendir(scratch.c_str());
    if (directory == nullptr) return;
    while (struct dirent* item = readdir(directory)) {
        if (strcmp(item->d_name, ".") == 0 || strcmp(item->d_name, "..") == 0) continue;
        if (strcmp(item->d_name, "input.pkg") == 0) continue;
        unlink((scratch + "/" + item->d_name).c_str());
    }
    closedir(directory);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (scratch.empty()) {
        // QST_FUZZ_SCRATCH names a directory of the caller's; otherwise a
        // new one in /tmp.
        const char* given = getenv("QST_FUZZ_SCRATCH");
        char pattern[] = "/tmp/qst-archive-fuzz-XXXXXX";
        if (given == nullptr && mkdtemp(pattern) == nullptr) abort();
        scratch = given != nullptr ? given : pattern;
        packagePath = scratch + "/input.pkg";
    }
    FILE* f = fopen(packagePath.c_str(), "wb");
    if (f == nullptr) abort();
    fwrite(data, 1, size, f);
    fclose(f);

    // Read-only and never create: the input file must not be changed.
    PackageArchive* archive = OpenArchive(packagePath.c_str(), 0x03, Callback);
    if (archive == nullptr) return 0;
    // Names are copied first: a volume change replaces the entry list.
    std::string names[kMaxEntries];
    int count = 0;
    for (ArchiveEntry* e = FirstEntry(archive); e != nullptr && count < kMaxEntries; e = NextEntry(e)) {
        if (e->shortName == nullptr) continue;
        // Wildcards in a stored name would make it a pattern, not a name.
        if (strpbrk(e->shortName, "*?") != nullptr) continue;
        names[count++] = e->shortName;
    }
    for (int i = 0; i < count; i++) {
        volumeRequests = 0;
        ExtractEntry(archive, names[i].c_str(), scratch.c_str(), nullptr);
        if (archive->file == nullptr) break;  // left closed by a refused volume
    }
    CloseArchive(archive);
    ClearScratch();
    return 0;
}
