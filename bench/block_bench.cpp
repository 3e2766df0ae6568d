// Package size and speed of solid LZMA blocks against zlib per file, the
// encoding packages use today, measured on the same files in the same run and
// printed as ratios to it:
//   - zlib -9 per file, LZMA per file, LZMA solid in blocks (files ordered by
//     extension then name, identical contents once);
//   - solid encoding on 1 and 2 threads (the bytes must be the same); the
//     two-thread time measured, and the one two threads with a core each
//     would take, from each block's processor time;
//   - decoding every block once against inflating every file, into memory;
//   - the directory's bytes beside the data, with both names and with the
//     long name alone.
// Two trees: a generated one of mixed text and code-like files (always), and
// copies of this machine's /usr/share/doc and shared libraries, in path order
// up to a fixed size (--real-mib, 0 to skip).
//
// With --pe-dir DIR, the files below DIR too (a folder of Windows programs
// and DLLs, say), and the solid package of them with and without the x86
// filter of program images.
//
//   block_bench [--generated-mib N] [--real-mib N] [--block-mib N] [--dictionary-mib N] [--level N]
//               [--pe-dir DIR]
#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include <zlib.h>

#include "archive/archive.h"
#include "archive/archive_block.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The process's processor time: on a shared machine a one-thread figure in
// processor seconds moves less with the other work than the clock does.
double CpuNow() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

struct File {
    std::string name;  // as stored: C:\Program Files\Product\...
    std::string content;
};

struct Random {
    uint32_t x;
    uint32_t Next() {
        x = x * 1103515245u + 12345u;
        return x >> 8;
    }
    // Skewed towards small values, as word and instruction frequencies are.
    uint32_t Skewed(uint32_t n) {
        uint64_t a = Next() % n, b = Next() % n;
        return static_cast<uint32_t>(a * b / n);
    }
};

// A tree like a product's: documentation and configuration text with shared
// boilerplate, code-like binaries with their string tables, a few already
// compressed files, and some identical copies.
std::vector<File> GeneratedTree(size_t totalBytes) {
    Random r{2026};
    std::vector<std::string> words;
    const char* syllables[] = {"ka", "lo", "re", "in", "st", "al", "on", "ver", "set", "up", "da", "ta", "ex", "pro", "ment", "ion"};
    for (int i = 0; i < 3000; i++) {
        std::string w;
        for (uint32_t n = 1 + r.Next() % 4; n > 0; n--) w += syllables[r.Next() % 16];
        words.push_back(w);
    }
    std::vector<std::string> opcodes;
    for (int i = 0; i < 400; i++) {
        std::string op;
        for (uint32_t n = 1 + r.Next() % 6; n > 0; n--) op.push_back(static_cast<char>(r.Next()));
        opcodes.push_back(op);
    }
    std::string boilerplate;
    for (int i = 0; i < 120; i++) boilerplate += words[r.Skewed(3000)] + (i % 12 == 11 ? "\r\n" : " ");

    const char* textExtensions[] = {"txt", "html", "xml", "ini", "css", "js"};
    const char* codeExtensions[] = {"dll", "exe", "ocx"};
    std::vector<File> files;
    size_t total = 0;
    for (int i = 0; total < totalBytes; i++) {
        uint32_t kind = r.Next() % 20;
        std::string folder = "C:\\Program Files\\Product\\" + std::string(i % 7 == 0 ? "bin" : i % 7 < 4 ? "doc\\section" : "share\\data") + std::to_string(i % 13);
        File f;
        if (kind < 1 && files.size() > 4) {  // a copy of an earlier file
            f = files[r.Next() % files.size()];
            f.name = folder + "\\copy" + std::to_string(i) + f.name.substr(f.name.rfind('.'));
        } else if (kind < 11) {
            size_t size = 500 + r.Next() % (kind < 3 ? 200000 : 20000);
            f.name = folder + "\\file" + std::to_string(i) + "." + textExtensions[r.Next() % 6];
            if (r.Next() % 2 == 0) f.content = boilerplate;
            while (f.content.size() < size) f.content += words[r.Skewed(3000)] + (r.Next() % 10 == 0 ? "\r\n" : " ");
        } else if (kind < 18) {
            size_t size = 4000 + r.Next() % (kind < 12 ? 600000 : 120000);
            f.name = folder + "\\module" + std::to_string(i) + "." + codeExtensions[r.Next() % 3];
            while (f.content.size() < size) {
                if (r.Next() % 50 == 0) {
                    f.content += words[r.Skewed(3000)] + '\0';
                } else {
                    f.content += opcodes[r.Skewed(400)];
                    if (r.Next() % 4 == 0) f.content.append(4, static_cast<char>(r.Next()));
                }
            }
        } else {
            size_t size = 2000 + r.Next() % 300000;
            f.name = folder + "\\picture" + std::to_string(i) + (kind == 18 ? ".png" : ".cab");
            while (f.content.size() < size) f.content.push_back(static_cast<char>(r.Next()));
        }
        total += f.content.size();
        files.push_back(std::move(f));
    }
    return files;
}

bool ReadFile(const std::string& path, std::string* content) {
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    char buffer[65536];
    size_t n;
    content->clear();
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) content->append(buffer, n);
    fclose(f);
    return true;
}

// Regular files below `dir` (links left out), in path order.
void ListFiles(const std::string& dir, std::vector<std::string>* paths) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return;
    std::vector<std::string> names;
    while (struct dirent* e = readdir(d)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string path = dir + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) ListFiles(path, paths);
        else if (S_ISREG(st.st_mode)) paths->push_back(path);
    }
}

// Documentation (a quarter) and shared libraries, in path order, up to
// `totalBytes`: the same files on the same machine.
std::vector<File> RealTree(size_t totalBytes) {
    std::vector<File> files;
    size_t total = 0;
    auto take = [&](const std::vector<std::string>& paths, size_t limit, const std::string& root) {
        for (const std::string& path : paths) {
            if (total >= limit) break;
            File f;
            if (!ReadFile(path, &f.content) || f.content.size() > 8u << 20) continue;
            f.name = "C:\\Program Files\\Product\\" + root + path.substr(path.find('/', 5) + 1);
            std::replace(f.name.begin(), f.name.end(), '/', '\\');
            total += f.content.size();
            files.push_back(std::move(f));
        }
    };
    std::vector<std::string> docs, libraries, all;
    ListFiles("/usr/share/doc", &docs);
    ListFiles("/usr/lib/x86_64-linux-gnu", &all);
    for (const std::string& p : all) {
        if (p.find(".so") != std::string::npos && p.find('/', strlen("/usr/lib/x86_64-linux-gnu/")) == std::string::npos) {
            libraries.push_back(p);
        }
    }
    take(docs, totalBytes / 4, "");
    take(libraries, totalBytes, "");
    return files;
}

// Every file below `dir`, in path order.
std::vector<File> FolderTree(const std::string& dir) {
    std::vector<std::string> paths;
    ListFiles(dir, &paths);
    std::vector<File> files;
    for (const std::string& path : paths) {
        File f;
        if (!ReadFile(path, &f.content)) continue;
        f.name = "C:\\Program Files\\Product" + path.substr(dir.size());
        std::replace(f.name.begin(), f.name.end(), '/', '\\');
        files.push_back(std::move(f));
    }
    return files;
}

// An 8.3 form of a path, as Windows would make it for each component.
std::string ShortForm(const std::string& name) {
    std::string result, component;
    auto flush = [&]() {
        std::string base = component, extension;
        size_t dot = component.rfind('.');
        if (dot != std::string::npos && dot > 0) {
            base = component.substr(0, dot);
            extension = component.substr(dot + 1, 3);
        }
        base.erase(std::remove_if(base.begin(), base.end(), [](char c) { return c == ' ' || c == '.'; }), base.end());
        if (base.size() > 8 || component.size() - (dot == std::string::npos ? 0 : 1) > base.size() + extension.size()) {
            base = base.substr(0, 6) + "~1";
        }
        for (char& c : base) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        for (char& c : extension) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        result += extension.empty() ? base : base + "." + extension;
        component.clear();
    };
    for (char c : name) {
        if (c == '\\') {
            flush();
            result += '\\';
        } else {
            component += c;
        }
    }
    flush();
    return result;
}

struct Settings {
    uint32_t blockSize = kBlockDefaultSize;
    BlockSettings block = {kBlockDefaultDictionary, 5};
};

int Mib(const char* text) { return atoi(text); }

double Mb(size_t bytes) { return bytes / 1e6; }

void Measure(const char* title, const std::vector<File>& files, const Settings& settings) {
    // Identical contents once, as the package writer stores them.
    std::map<std::string, int32_t> seen;
    std::vector<BlockPlanItem> items;
    size_t contentBytes = 0, uniqueBytes = 0;
    for (size_t i = 0; i < files.size(); i++) {
        auto found = seen.emplace(files[i].content, static_cast<int32_t>(i));
        int32_t same = found.second ? -1 : found.first->second;
        items.push_back({files[i].name.c_str(), static_cast<uint32_t>(files[i].content.size()), same});
        contentBytes += files[i].content.size();
        if (same < 0) uniqueBytes += files[i].content.size();
    }
    printf("\n%s: %zu files, %.1f MB, %.1f MB after removing %zu copies\n", title, files.size(), Mb(contentBytes),
           Mb(uniqueBytes), files.size() - seen.size());

    // zlib -9 per file: the baseline.
    std::vector<std::string> deflated(files.size());
    size_t zlibBytes = 0;
    double cpu = CpuNow();
    Clock::time_point start = Clock::now();
    for (size_t i = 0; i < files.size(); i++) {
        if (items[i].sameAs >= 0) continue;
        uLongf length = compressBound(files[i].content.size());
        deflated[i].resize(length);
        compress2(reinterpret_cast<Bytef*>(&deflated[i][0]), &length,
                  reinterpret_cast<const Bytef*>(files[i].content.data()), files[i].content.size(), 9);
        deflated[i].resize(length);
        zlibBytes += std::min<size_t>(length, files[i].content.size());  // stored when deflate does not help
    }
    double zlibSeconds = Seconds(start), zlibCpu = CpuNow() - cpu;

    // LZMA per file: every unique file a block of its own, on two threads.
    std::vector<BlockContent> singles;
    std::vector<BlockJob> singleJobs;
    singles.reserve(files.size());
    for (size_t i = 0; i < files.size(); i++) {
        if (items[i].sameAs >= 0 || files[i].content.empty()) continue;
        singles.push_back({files[i].content.data(), files[i].content.size()});
    }
    for (const BlockContent& c : singles) singleJobs.push_back({&c, 1});
    std::vector<std::vector<uint8_t>> singleBlocks;
    start = Clock::now();
    if (EncodeBlocks(singleJobs.data(), singleJobs.size(), &settings.block, 2, &singleBlocks) != 0) {
        printf("per-file encoding failed\n");
        return;
    }
    double perFileSeconds = Seconds(start);
    size_t perFileBytes = 0;
    for (size_t i = 0; i < singleBlocks.size(); i++) perFileBytes += std::min(singleBlocks[i].size(), singles[i].length);

    // Solid blocks, planned as the writer would, on one and two threads.
    BlockPlan plan;
    if (PlanBlocks(items.data(), items.size(), settings.blockSize, &plan) != 0) return;
    std::vector<std::vector<BlockContent>> contents(plan.blocks.size());
    std::vector<BlockJob> jobs;
    for (size_t b = 0; b < plan.blocks.size(); b++) {
        for (uint32_t index : plan.blocks[b]) contents[b].push_back({files[index].content.data(), files[index].content.size()});
        jobs.push_back({contents[b].data(), contents[b].size()});
    }
    std::vector<std::vector<uint8_t>> blocks1, blocks2;
    // One thread, block by block, each block's processor time kept: the
    // time two threads take when each has a core of its own follows from
    // them (each thread takes the next block when it is free).
    std::vector<double> blockCpu;
    cpu = CpuNow();
    start = Clock::now();
    blocks1.resize(jobs.size());
    for (const BlockJob& job : jobs) {
        double before = CpuNow();
        EncodeBlock(job.contents, job.count, &settings.block, &blocks1[blockCpu.size()], nullptr);
        blockCpu.push_back(CpuNow() - before);
    }
    double solid1 = Seconds(start), solid1Cpu = CpuNow() - cpu;
    double threadFree[2] = {0, 0};
    for (double t : blockCpu) *std::min_element(threadFree, threadFree + 2) += t;
    double solid2Cpu = std::max(threadFree[0], threadFree[1]);
    start = Clock::now();
    EncodeBlocks(jobs.data(), jobs.size(), &settings.block, 2, &blocks2);
    double solid2 = Seconds(start);
    size_t solidBytes = 0;
    for (const auto& b : blocks1) solidBytes += b.size();

    // Decoding into memory: every block once, against inflating every file.
    std::vector<uint8_t> out;
    cpu = CpuNow();
    for (size_t i = 0; i < files.size(); i++) {
        if (items[i].sameAs >= 0 || deflated[i].size() >= files[i].content.size()) continue;
        out.resize(files[i].content.size());
        uLongf length = out.size();
        uncompress(out.data(), &length, reinterpret_cast<const Bytef*>(deflated[i].data()), deflated[i].size());
    }
    double inflateSeconds = CpuNow() - cpu;
    uint32_t failures = 0;
    cpu = CpuNow();
    for (size_t b = 0; b < blocks1.size(); b++) {
        std::vector<BlockEntry> entries;
        for (uint32_t index : plan.blocks[b]) {
            entries.push_back({plan.itemOffset[index], items[index].size,
                               ArchiveCrc(files[index].content.data(), files[index].content.size())});
        }
        MemoryBlockReader reader = {blocks1[b].data(), blocks1[b].size(), 0};
        BlockInput input = MemoryBlockInput(&reader);
        BlockSink sink = {nullptr, nullptr, nullptr};
        if (DecodeBlock(&input, static_cast<uint32_t>(blocks1[b].size()), entries.data(), entries.size(), true, &sink) != 0) {
            failures++;
        }
    }
    double lzmaSeconds = CpuNow() - cpu;
    size_t largestDictionary = 0, decodingMemory = 0;
    for (const auto& b : blocks1) {
        BlockHeader header = {};
        ReadBlockHeader(b.data(), b.size(), &header);
        largestDictionary = std::max<size_t>(largestDictionary, header.dictionarySize);
        decodingMemory = std::max(decodingMemory, BlockDecodingMemory(b.data(), b.size()));
    }

    // The directory: directory-layout records with extraWord, both names
    // (today), then the long name alone in the record's one name.
    size_t bothNames = 0, longOnly = 0;
    for (const File& f : files) {
        const size_t fixed = 36 + 4 + 1 + 4 + 4;  // fields, extraWord, auxText, dataOffset, CRC
        bothNames += fixed + ShortForm(f.name).size() + 1 + f.name.size() + 1;
        longOnly += fixed + f.name.size() + 1 + 1;
    }

    printf("  %-40s %8s %7s %9s %9s\n", "encoding", "MB", "ratio", "seconds", "CPU s");
    printf("  %-40s %8.2f %7.3f %9.2f %9.2f\n", "zlib -9 per file (baseline)", Mb(zlibBytes), 1.0, zlibSeconds, zlibCpu);
    printf("  %-40s %8.2f %7.3f %9.2f %9s  (2 threads)\n", "LZMA per file", Mb(perFileBytes),
           static_cast<double>(perFileBytes) / zlibBytes, perFileSeconds, "");
    char label[80];
    snprintf(label, sizeof label, "LZMA solid, %zu blocks of <= %u MiB", blocks1.size(), settings.blockSize >> 20);
    printf("  %-40s %8.2f %7.3f %9.2f %9.2f  (1 thread; %.2f x zlib's CPU)\n", label, Mb(solidBytes),
           static_cast<double>(solidBytes) / zlibBytes, solid1, solid1Cpu, solid1Cpu / zlibCpu);
    printf("  %-40s %8s %7s %9.2f %9.2f  (2 threads: %.2f x one with a core each; same bytes: %s)\n", "", "", "",
           solid2, solid2Cpu, solid2Cpu / solid1Cpu, blocks1 == blocks2 ? "yes" : "NO");
    printf("  decoding, CPU: inflate per file %.0f MB/s, LZMA blocks %.0f MB/s (%.2f x inflate's speed)%s\n",
           Mb(uniqueBytes) / inflateSeconds, Mb(uniqueBytes) / lzmaSeconds, inflateSeconds / lzmaSeconds,
           failures ? " FAILED" : "");
    printf("  decoding memory: largest dictionary %.1f MiB, %.1f MiB for one block at a time\n",
           largestDictionary / 1048576.0, decodingMemory / 1048576.0);
    printf("  directory: %.2f MB with both names = %.1f %% of a zlib package, %.1f %% of a solid one;\n"
           "             %.2f MB with the long name alone (%.2f), %.1f %% of the solid package\n",
           Mb(bothNames), 100.0 * bothNames / (zlibBytes + bothNames), 100.0 * bothNames / (solidBytes + bothNames),
           Mb(longOnly), static_cast<double>(longOnly) / bothNames, 100.0 * longOnly / (solidBytes + longOnly));
}

// The solid blocks of `files` with and without the x86 filter: the bytes
// each way and their ratio.
void MeasureFilter(const std::vector<File>& files, const Settings& settings) {
    std::vector<BlockPlanItem> items;
    for (const File& f : files) items.push_back({f.name.c_str(), static_cast<uint32_t>(f.content.size()), -1});
    BlockPlan plan;
    if (PlanBlocks(items.data(), items.size(), settings.blockSize, &plan) != 0) return;
    std::vector<std::vector<BlockContent>> contents(plan.blocks.size());
    std::vector<BlockJob> jobs;
    size_t images = 0;
    for (size_t b = 0; b < plan.blocks.size(); b++) {
        for (uint32_t index : plan.blocks[b]) {
            contents[b].push_back({files[index].content.data(), files[index].content.size()});
            if (IsX86Image(files[index].content.data(), files[index].content.size())) images++;
        }
        jobs.push_back({contents[b].data(), contents[b].size()});
    }
    size_t bytes[2] = {0, 0};
    for (int filter = 0; filter < 2; filter++) {
        BlockSettings block = settings.block;
        block.x86Filter = filter == 1;
        std::vector<std::vector<uint8_t>> blocks;
        if (EncodeBlocks(jobs.data(), jobs.size(), &block, 2, &blocks) != 0) return;
        for (const auto& b : blocks) bytes[filter] += b.size();
    }
    printf("  x86 filter: %zu of %zu files are x86 images; solid %zu bytes without the filter, %zu with it (%.3f)\n",
           images, files.size(), bytes[0], bytes[1], static_cast<double>(bytes[1]) / bytes[0]);
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    int generatedMib = 24, realMib = 48;
    const char* peDir = nullptr;
    setvbuf(stdout, nullptr, _IOLBF, 0);
    for (int i = 1; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--generated-mib") == 0) generatedMib = Mib(argv[i + 1]);
        else if (strcmp(argv[i], "--real-mib") == 0) realMib = Mib(argv[i + 1]);
        else if (strcmp(argv[i], "--block-mib") == 0) settings.blockSize = static_cast<uint32_t>(Mib(argv[i + 1])) << 20;
        else if (strcmp(argv[i], "--dictionary-mib") == 0) settings.block.dictionarySize = static_cast<uint32_t>(Mib(argv[i + 1])) << 20;
        else if (strcmp(argv[i], "--level") == 0) settings.block.level = static_cast<uint32_t>(Mib(argv[i + 1]));
        else if (strcmp(argv[i], "--pe-dir") == 0) peDir = argv[i + 1];
        else {
            fprintf(stderr, "usage: block_bench [--generated-mib N] [--real-mib N] [--block-mib N] [--dictionary-mib N] "
                            "[--level N] [--pe-dir DIR]\n");
            return 2;
        }
    }
    printf("solid LZMA blocks: %u MiB blocks, %u MiB dictionary, level %u (lc3 lp0 pb2); ratios to zlib -9 per file\n",
           settings.blockSize >> 20, settings.block.dictionarySize >> 20, settings.block.level);
    if (generatedMib > 0) Measure("generated tree", GeneratedTree(static_cast<size_t>(generatedMib) << 20), settings);
    if (realMib > 0) Measure("this machine's documentation and libraries", RealTree(static_cast<size_t>(realMib) << 20), settings);
    if (peDir != nullptr) {
        const std::vector<File> files = FolderTree(peDir);
        Measure(peDir, files, settings);
        MeasureFilter(files, settings);
    }
    return 0;
}
