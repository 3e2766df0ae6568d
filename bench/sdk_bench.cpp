// What the C interface costs over the package library, measured on the same
// package in the same run and printed as ratios (qstpkg / library):
//   - one 64 MiB zlib entry: QstExtractTree against ExtractEntry into a
//     folder (the wrapper adds its checks of names, links and folders);
//   - 2,000 and 8,000 small entries: QstExtractTree against the library's
//     walk with ExtractEntryAt, each entry once.
// qstpkg runs twice: on one thread (the wrapper's own cost) and with its
// default threads (one per core).
// Runs alternate between the two sides; each figure is the median.
//
//   sdk_bench [WORK_DIRECTORY] [--runs N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_writer.h"
#include "qstpkg.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string Content(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    uint32_t x = seed;
    for (size_t i = 0; i < size; i++) {
        x = x * 1103515245u + 12345u;
        // Half text-like, half random, in runs of 4 KiB.
        bytes[i] = (i / 4096) % 2 == 0 ? "setup file \r\n"[(x >> 16) % 13] : static_cast<char>(x >> 24);
    }
    return bytes;
}

// A directory-layout package of `count` entries of `size` bytes below
// C:\App, named fNNNNN.bin.
bool WriteBenchPackage(const std::string& path, size_t count, size_t size) {
    PackageArchive* archive = OpenArchive(path.c_str(), OPEN_TRUNCATE | OPEN_DIRECTORY_LAYOUT, nullptr);
    if (archive == nullptr) return false;
    std::string content = Content(size, 7);
    bool ok = true;
    for (size_t i = 0; i < count && ok; i++) {
        char name[64];
        snprintf(name, sizeof name, "C:\\App\\f%05zu.bin", i);
        ArchiveEntry model;
        memset(&model, 0, sizeof model);
        model.shortName = name;
        model.longName = name;
        model.modifiedTime = 1700000000;
        model.attributes = 0x20;
        ok = AddArchiveEntry(archive, &model, METHOD_ZLIB, content.data(), content.size()) == 1;
    }
    return CloseArchive(archive) == 1 && ok;
}

double LibraryRun(const std::string& package, const std::string& folder, size_t count) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    Clock::time_point start = Clock::now();
    PackageArchive* archive = OpenArchive(package.c_str(), OPEN_NEVER_CREATE | OPEN_READ_ONLY, nullptr);
    size_t done = 0;
    for (ArchiveEntry* entry = FirstEntry(archive); entry != nullptr; entry = NextEntry(entry), done++) {
        if (!ExtractEntryAt(archive, entry, folder.c_str(), nullptr)) fprintf(stderr, "library: entry failed\n");
    }
    if (done != count) fprintf(stderr, "library: %zu entries of %zu\n", done, count);
    CloseArchive(archive);
    return Seconds(start);
}

double InterfaceRun(const std::string& package, const std::string& folder, unsigned threads) {
    fs::remove_all(folder);
    Clock::time_point start = Clock::now();
    QstPackage* opened = nullptr;
    int result = QstOpenPackage(package.c_str(), &opened);
    if (result == QST_OK) result = QstSetExtractThreads(opened, threads);
    if (result == QST_OK) result = QstExtractTree(opened, "C:\\App", folder.c_str(), nullptr, nullptr);
    if (result != QST_OK) fprintf(stderr, "qstpkg: %s\n", QstErrorText(result));
    QstClosePackage(opened);
    return Seconds(start);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::string work = fs::exists("/dev/shm") ? "/dev/shm/qst-sdk-bench" : "/tmp/qst-sdk-bench";
    int runs = 5;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--runs") && i + 1 < argc) {
            runs = atoi(argv[++i]);
        } else {
            work = argv[i];
        }
    }
    struct Case {
        const char* label;
        size_t count;
        size_t size;
    };
    const Case kCases[] = {
        {"one 64 MiB entry", 1, 64u << 20},
        {"2,000 entries of 4 KiB", 2000, 4096},
        {"8,000 entries of 4 KiB", 8000, 4096},
    };
    fs::create_directories(work);
    printf("%-24s %12s %12s %8s %12s %8s\n", "case", "library", "qstpkg 1", "ratio", "qstpkg cores", "ratio");
    for (const Case& c : kCases) {
        std::string package = work + "/bench.pkg";
        if (!WriteBenchPackage(package, c.count, c.size)) {
            fprintf(stderr, "cannot write %s\n", package.c_str());
            return 1;
        }
        std::vector<double> library, wrapped, parallel;
        for (int run = 0; run < runs; run++) {
            // Alternating which side goes first, so that neither always
            // finds the page cache warmed by the other.
            if (run % 2 == 0) {
                library.push_back(LibraryRun(package, work + "/library", c.count));
                wrapped.push_back(InterfaceRun(package, work + "/qstpkg", 1));
                parallel.push_back(InterfaceRun(package, work + "/qstpkg", 0));
            } else {
                parallel.push_back(InterfaceRun(package, work + "/qstpkg", 0));
                wrapped.push_back(InterfaceRun(package, work + "/qstpkg", 1));
                library.push_back(LibraryRun(package, work + "/library", c.count));
            }
        }
        double a = Median(library), b = Median(wrapped), p = Median(parallel);
        printf("%-24s %10.3f s %10.3f s %8.3f %10.3f s %8.3f\n", c.label, a, b, b / a, p, p / a);
    }
    fs::remove_all(work);
    return 0;
}
