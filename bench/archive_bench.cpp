// Extraction throughput of the package library beside the limit measured on
// the same bytes in the same run, printed as ratios:
//   - a 64 MiB zlib entry of installer-like content (text and code mixed with
//     already-compressed data) against plain inflate + crc32 into memory;
//   - a 64 MiB stored entry against a plain 64 KiB-buffer file copy;
//   - locating a package behind a 1 MiB and a 10 MiB program image;
//   - peak memory of an extraction for a 1 MiB and a 64 MiB entry.
//
//   archive_bench [WORK_DIRECTORY] [--size MIB] [--keep]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <zlib.h>

#include "archive/archive.h"
#include "archive/archive_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Installer-like content: runs of text and code-like bytes, interleaved
// with runs of incompressible bytes (images, compressed archives).
std::string MakeContent(size_t size) {
    static const char* kWords[] = {"mov eax, ", "push ebp\n", "call ", "<dialog id=", "Setup ",
                                   "0x0409 ",   "\r\n",       "HKEY_LOCAL_MACHINE\\", "version "};
    std::string bytes;
    bytes.reserve(size);
    uint32_t x = 12345;
    while (bytes.size() < size) {
        x = x * 1103515245u + 12345u;
        size_t run = 16384 + (x >> 12) % 65536;
        bool compressed = (x >> 8) % 3 == 0;
        for (size_t i = 0; i < run && bytes.size() < size; ) {
            x = x * 1103515245u + 12345u;
            if (compressed) {
                bytes += static_cast<char>(x >> 24);
                i++;
            } else {
                const char* w = kWords[(x >> 16) % 9];
                bytes += w;
                bytes += static_cast<char>('0' + (x >> 8) % 10);
                i += strlen(w) + 1;
            }
        }
    }
    bytes.resize(size);
    return bytes;
}

// A directory-layout package of one entry behind `image` bytes, written
// with the library's own create, add and close operations.
bool WritePackage(const std::string& path, size_t image, const std::string& content, uint16_t method) {
    {
        std::string filler(image, 'M');
        FILE* f = fopen(path.c_str(), "wb");
        if (f == nullptr) return false;
        fwrite(filler.data(), 1, filler.size(), f);
        fclose(f);
    }
    PackageArchive* archive = OpenArchive(path.c_str(), OPEN_APPEND | OPEN_DIRECTORY_LAYOUT, nullptr);
    if (archive == nullptr) return false;
    ArchiveEntry model;
    memset(&model, 0, sizeof model);
    model.shortName = const_cast<char*>("ENTRY.BIN");
    model.longName = const_cast<char*>("");
    model.modifiedTime = 1000000000;
    model.attributes = 0x20;
    bool added = AddArchiveEntry(archive, &model, method, content.data(), content.size()) == 1;
    return CloseArchive(archive) == 1 && added;
}

// Best timings of `limit` and `library` over `runs` rounds, run in turns so
// that both see the same machine; each round first removes the previous
// output (`outputs`) outside the timed part, so no run pays for truncating
// the last one's file.
template <typename Limit, typename Library>
void BestInTurns(int runs, const std::vector<std::string>& outputs, Limit limit, Library library,
                 double* limitBest, double* libraryBest) {
    *limitBest = *libraryBest = 1e9;
    for (int i = 0; i < runs; i++) {
        for (int which = 0; which < 2; which++) {
            for (const std::string& f : outputs) remove(f.c_str());
            Clock::time_point start = Clock::now();
            if (!(which == 0 ? limit() : library())) {
                fprintf(stderr, "archive_bench: a measured step failed\n");
                exit(1);
            }
            double* best = which == 0 ? limitBest : libraryBest;
            *best = std::min(*best, Seconds(start));
        }
    }
}

bool Extract(const std::string& package, const std::string& dir) {
    PackageArchive* archive = OpenArchive(package.c_str(), 0x03, nullptr);
    if (archive == nullptr) return false;
    int ok = ExtractEntry(archive, "ENTRY.BIN", dir.c_str(), nullptr);
    CloseArchive(archive);
    return ok == 1;
}

// The stored bytes of the package's only entry, and where they are; with
// `read` false only where.
std::string StoredBytes(const std::string& package, size_t* offset, bool read = true) {
    PackageArchive* archive = OpenArchive(package.c_str(), 0x03, nullptr);
    if (archive == nullptr) return std::string();
    ArchiveEntry* entry = FirstEntry(archive);
    if (entry == nullptr) {
        CloseArchive(archive);
        return std::string();
    }
    std::string bytes(read ? entry->storedSize : 0, '\0');
    *offset = entry->dataPosition;
    SeekArchiveFile(archive->file, static_cast<long>(*offset), 0);
    if (read) bytes.resize(ReadItems(&bytes[0], 1, bytes.size(), archive->file));
    CloseArchive(archive);
    return bytes;
}

bool InflateIntoMemory(const std::string& stored, std::vector<unsigned char>& out, uint32_t expectedCrc) {
    z_stream z;
    memset(&z, 0, sizeof z);
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stored.data()));
    z.avail_in = static_cast<uInt>(stored.size());
    uint32_t crc = 0xFFFFFFFFu;
    size_t at = 0;
    const size_t kChunk = 1 << 20;  // large buffers: 1 MiB output steps
    int result = Z_OK;
    while (result == Z_OK) {
        z.next_out = out.data() + at;
        z.avail_out = static_cast<uInt>(std::min(kChunk, out.size() - at));
        result = inflate(&z, Z_NO_FLUSH);
        size_t produced = static_cast<size_t>(z.next_out - (out.data() + at));
        crc = static_cast<uint32_t>(crc32(crc, out.data() + at, static_cast<uInt>(produced)));
        at += produced;
        if (result == Z_OK && produced == 0) break;
    }
    inflateEnd(&z);
    return result == Z_STREAM_END && ~crc == expectedCrc;
}

bool PlainCopy(const std::string& from, size_t offset, size_t length, const std::string& to) {
    FILE* in = fopen(from.c_str(), "rb");
    FILE* out = fopen(to.c_str(), "wb");
    if (in == nullptr || out == nullptr) return false;
    fseek(in, static_cast<long>(offset), SEEK_SET);
    std::vector<char> buffer(65536);
    size_t left = length;
    while (left > 0) {
        size_t n = fread(buffer.data(), 1, std::min(left, buffer.size()), in);
        if (n == 0 || fwrite(buffer.data(), 1, n, out) != n) break;
        left -= n;
    }
    fclose(in);
    fclose(out);
    return left == 0;
}

// Peak resident memory (KiB) of a fresh process that only opens the package
// and extracts its entry: this program run with --extract, which reports its
// own VmHWM (a forked child would count the parent's pages too).
long ExtractionPeakKiB(const std::string& package, const std::string& dir) {
    std::string command = "/proc/" + std::to_string(getpid()) + "/exe --extract '" + package + "' '" + dir + "'";
    FILE* child = popen(command.c_str(), "r");
    if (child == nullptr) return -1;
    long peak = -1;
    if (fscanf(child, "%ld", &peak) != 1) peak = -1;
    return pclose(child) == 0 ? peak : -1;
}

long OwnPeakKiB() {
    FILE* status = fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    char line[256];
    long peak = -1;
    while (fgets(line, sizeof line, status) != nullptr) {
        if (sscanf(line, "VmHWM: %ld", &peak) == 1) break;
    }
    fclose(status);
    return peak;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && strcmp(argv[1], "--extract") == 0) {
        if (!Extract(argv[2], argv[3])) return 1;
        printf("%ld\n", OwnPeakKiB());
        return 0;
    }
    std::string dir;
    size_t mib = 64;
    bool keep = false;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
            mib = static_cast<size_t>(atoi(argv[++i]));
        } else if (strcmp(argv[i], "--keep") == 0) {
            keep = true;
        } else {
            dir = argv[i];
        }
    }
    std::string made;
    if (dir.empty()) {
        char pattern[] = "/tmp/qst-archive-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return 1;
        dir = made = pattern;
    }
    const size_t size = mib << 20;
    const std::string content = MakeContent(size);
    const uint32_t crc = ArchiveCrc(content.data(), content.size());
    const std::string zpkg = dir + "/zlib.pkg", spkg = dir + "/stored.pkg", out = dir + "/ENTRY.BIN";
    printf("package library benchmark, %zu MiB entries (best of 5 runs each, in turns)\n", mib);

    // zlib entry.
    if (!WritePackage(zpkg, 0, content, METHOD_ZLIB)) return 1;
    size_t dataOffset = 0;
    const std::string stored = StoredBytes(zpkg, &dataOffset);
    std::vector<unsigned char> memory(size);
    double limit, library;
    BestInTurns(
        5, {out}, [&] { return InflateIntoMemory(stored, memory, crc); }, [&] { return Extract(zpkg, dir); },
        &limit, &library);
    printf("zlib entry   (%.0f%% of its size stored)\n", 100.0 * stored.size() / size);
    printf("  inflate + crc32 into memory  %8.1f MiB/s\n", mib / limit);
    printf("  ExtractEntry                 %8.1f MiB/s   ratio %.2f (goal >= 0.85)\n", mib / library,
           limit / library);

    // Stored entry.
    if (!WritePackage(spkg, 0, content, METHOD_STORED)) return 1;
    StoredBytes(spkg, &dataOffset, false);
    BestInTurns(
        5, {out, dir + "/copy.bin"}, [&] { return PlainCopy(spkg, dataOffset, size, dir + "/copy.bin"); },
        [&] { return Extract(spkg, dir); }, &limit, &library);
    printf("stored entry\n");
    printf("  64 KiB-buffer file copy      %8.1f MiB/s\n", mib / limit);
    printf("  ExtractEntry                 %8.1f MiB/s   ratio %.2f (goal >= 0.6)\n", mib / library,
           limit / library);

    // Locating a package behind a program image.
    const std::string small = content.substr(0, 4096);
    double located[2];
    const size_t images[2] = {1u << 20, 10u << 20};
    for (int i = 0; i < 2; i++) {
        std::string exe = dir + "/setup" + std::to_string(i) + ".exe";
        if (!WritePackage(exe, images[i], small, METHOD_STORED)) return 1;
        located[i] = 1e9;
        for (int run = 0; run < 20; run++) {
            Clock::time_point start = Clock::now();
            PackageArchive* archive = OpenArchive(exe.c_str(), 0x03, nullptr);
            if (archive == nullptr || archive->baseOffset != images[i]) return 1;
            CloseArchive(archive);
            located[i] = std::min(located[i], Seconds(start));
        }
        remove(exe.c_str());
    }
    printf("locating a package (open, scan, header, directory)\n");
    printf("  behind a 1 MiB image         %8.3f ms\n", located[0] * 1e3);
    printf("  behind a 10 MiB image        %8.3f ms   ratio %.2f (goal < 2 ms, ratio about 1)\n",
           located[1] * 1e3, located[1] / located[0]);

    // Peak memory of an extraction: small entry against the large one.
    const std::string mpkg = dir + "/small.pkg";
    if (!WritePackage(mpkg, 0, content.substr(0, 1u << 20), METHOD_ZLIB)) return 1;
    long smallPeak = ExtractionPeakKiB(mpkg, dir);
    long largePeak = ExtractionPeakKiB(zpkg, dir);
    printf("peak memory of an extraction (process maximum resident set)\n");
    printf("  1 MiB zlib entry             %8ld KiB\n", smallPeak);
    printf("  %zu MiB zlib entry            %8ld KiB   ratio %.2f (goal: about 1)\n", mib, largePeak,
           static_cast<double>(largePeak) / static_cast<double>(smallPeak));

    if (keep) return 0;
    for (const std::string& f : {zpkg, spkg, out, mpkg, dir + "/copy.bin"}) remove(f.c_str());
    if (!made.empty()) rmdir(made.c_str());
    return 0;
}
