// The SDK's tree extraction over arbitrary bytes: the input is the first
// volume, optionally followed by further volumes after the separator
// kVolumeSeparator, written as input.exe, input_2.DUV, input_3.DUV ... so
// that the SDK's own volume callback finds them. The package's common root
// is extracted into a scratch folder on two threads, then entry 0 alone;
// output beyond 1 MiB is cancelled through the progress callback. Afterwards
// no file but the volumes may remain beside them: a reader creates nothing.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_scratch.h"
#include "qstpkg.h"

namespace {

constexpr char kVolumeSeparator[] = "KVVOLUME";
constexpr uint64_t kMaxOutput = 1u << 20;
constexpr size_t kMaxVolumes = 4;

int Bounded(void*, const QstProgressInfo* info) { return info->done > kMaxOutput ? 1 : 0; }

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) abort();
    if (size > 0) fwrite(data, 1, size, f);
    fclose(f);
}

size_t CountEntries(const std::string& folder) {
    size_t count = 0;
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr) return 0;
    while (struct dirent* item = readdir(directory)) {
        if (strcmp(item->d_name, ".") != 0 && strcmp(item->d_name, "..") != 0) count++;
    }
    closedir(directory);
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& scratch = FuzzScratch("sdk-tree-fuzz");
    const std::string volumes = scratch + "/volumes";
    const std::string out = scratch + "/out";
    ClearFolder(scratch);
    if (mkdir(volumes.c_str(), 0700) != 0) abort();

    // Split the input into volumes.
    std::vector<std::string> names;
    const uint8_t* begin = data;
    const uint8_t* end = data + size;
    const size_t separator = sizeof kVolumeSeparator - 1;
    for (size_t n = 1; n <= kMaxVolumes; n++) {
        const uint8_t* cut = end;
        for (const uint8_t* p = begin; n < kMaxVolumes && p + separator <= end; p++) {
            if (memcmp(p, kVolumeSeparator, separator) == 0) {
                cut = p;
                break;
            }
        }
        std::string name = n == 1 ? "input.exe" : "input_" + std::to_string(n) + ".DUV";
        WriteFile(volumes + "/" + name, begin, static_cast<size_t>(cut - begin));
        names.push_back(name);
        if (cut == end) break;
        begin = cut + separator;
    }

    QstPackage* package = nullptr;
    if (QstOpenPackage((volumes + "/input.exe").c_str(), &package) == QST_OK) {
        char root[260];
        QstSetExtractThreads(package, 2);
        if (QstGetCommonRoot(package, root, sizeof root) == QST_OK) {
            QstExtractTree(package, root, out.c_str(), Bounded, nullptr);
        }
        if (QstEntryCount(package) > 0) QstExtractEntry(package, 0, (scratch + "/one").c_str(), Bounded, nullptr);
        if (QstClosePackage(package) != QST_OK) abort();
        if (QstClosePackage(package) != QST_INVALID_HANDLE) abort();
    }

    // Nothing new beside the volumes: a reader never creates a volume.
    if (CountEntries(volumes) != names.size()) abort();
    return 0;
}
