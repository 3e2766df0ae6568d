// Measures what the progress display costs: extracts a 64 MiB zlib entry
// without a callback and with ExtractProgress driving the real progress
// window, alternately, in one run, and prints the ratio. For comparison it
// also times a callback that repaints the gauge at every report.
//   progress_bench [MiB]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "driver/bootstrap_state.h"
#include "file_walk.h"
#include "package_writer.h"
#include "ui/gauge.h"
#include "ui/progress_window.h"
#include "ui/resource_module.h"
#include "test_windows.h"

namespace {

// Reads the performance counter and divides by its frequency, giving seconds as a double, so
// differences between two calls time an extraction with sub-microsecond resolution.
double Now() {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Text-like content that zlib compresses about as well as program files.
bool WriteContent(const std::string& path, size_t bytes) {
    // The word table drives a fixed linear congruential sequence seeded with 12345, so every run
    // writes the same bytes and the timings compare across runs.
    static const char* const kWords[] = {"setup ", "install ", "package ", "volume ", "entry ",
                                         "window ", "gauge ", "language ", "library ", "\r\n"};
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    std::vector<char> block;
    uint32_t state = 12345;
    while (block.size() < bytes) {
        state = state * 1103515245u + 12345u;
        const char* word = kWords[(state >> 16) % 10];
        block.insert(block.end(), word, word + strlen(word));
        // When bits 8 to 10 of the state are all zero, about one step in eight, a capital letter
        // is added so the text is not only whole words.
        if ((state & 0x700) == 0) block.push_back(static_cast<char>('A' + (state >> 24) % 26));
    }
    // The last word can overshoot the requested size, so the block is cut back to exactly the
    // requested number of bytes.
    block.resize(bytes);
    bool ok = fwrite(block.data(), 1, block.size(), file) == block.size();
    // Reports failure if the write was short or the close failed, so a full disk is not taken for
    // success.
    return fclose(file) == 0 && ok;
}

// The naive display: a repaint at every report.
int32_t RepaintEveryReport(int32_t code, void* data, uint32_t) {
    if (code != ARCHIVE_PROGRESS) return 0;
    const ProgressRecord* record = static_cast<const ProgressRecord*>(data);
    uint32_t position = record->total == 0
                            ? 100
                            : static_cast<uint32_t>(static_cast<uint64_t>(record->done) * 100 /
                                                    record->total / 2);
    HWND gauge = GetDlgItem(bootstrapState->progressWindow, kProgressGaugeControl);
    SendMessageA(gauge, GAUGE_SETPOS, position, 0);
    // Forces a synchronous repaint of the gauge at every report, which is the cost this reference
    // run measures.
    UpdateWindow(gauge);
    return 1;
}

double TimeExtraction(const std::string& package, const std::string& folder, ArchiveCallback callback) {
    // Resets the file counter so each extraction drives the gauge from 0 again instead of
    // continuing from the previous run.
    bootstrapState->filesDone = 0;
    double start = Now();
    // Opening and closing fall inside the timed span, so each run's figure covers the whole
    // extraction.
    PackageArchive* archive = OpenArchive(package.c_str(), OPEN_NEVER_CREATE | OPEN_READ_ONLY, callback);
    if (archive == nullptr) {
        fprintf(stderr, "cannot open the package (error %u)\n", GetArchiveError());
        exit(1);
    }
    // Any failure ends the process with status 1, since a partial time would skew the comparison.
    if (!ExtractEntry(archive, "CONTENT.BIN", folder.c_str(), nullptr)) {
        fprintf(stderr, "extraction failed (error %u)\n", GetArchiveError());
        exit(1);
    }
    CloseArchive(archive);
    double seconds = Now() - start;
    // The extracted file is deleted after the clock stops, so its removal is not timed and the
    // next run writes it afresh.
    DeleteFileA((folder + "\\CONTENT.BIN").c_str());
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    // A non-numeric argument gives 0 and so an empty entry.
    size_t mebibytes = argc > 1 ? static_cast<size_t>(atoi(argv[1])) : 64;
    std::string bin = ProgramFolder();
    std::string work = MakeScratchFolder("qstbench");
    std::string out = work + "\\out";
    CreateDirectoryA(out.c_str(), nullptr);

    std::string content = work + "\\CONTENT.BIN";
    std::string package = work + "\\BENCH.PKG";
    // The size in bytes is the MiB count shifted left by 20, e.g. 64 gives 67,108,864.
    if (!WriteContent(content, mebibytes << 20)) {
        fprintf(stderr, "cannot write %s\n", content.c_str());
        return 1;
    }
    std::vector<PackItem> items(1);
    items[0].source = content;
    items[0].longName = "CONTENT.BIN";
    AssignShortNames(&items);
    std::vector<std::string> volumes;
    std::string reason;
    // The written volume paths are kept only so they can be deleted at the end.
    if (WritePackage(package, items, WriteOptions{}, nullptr, &volumes, &reason) != 0) {
        fprintf(stderr, "cannot write the package: %s\n", reason.c_str());
        return 1;
    }
    DeleteFileA(content.c_str());

    CreateBootstrapState(GetModuleHandleA(nullptr));
    // The work directory is set before loading, and the language library is copied into it,
    // because the library is loaded from that directory.
    snprintf(bootstrapState->workDirectoryPath, kPathSize, "%s", work.c_str());
    CopyFileA((bin + "\\BOOT0409.DLL").c_str(), (work + "\\BOOT0409.DLL").c_str(), FALSE);
    if (!LoadModules("BOOT0409.DLL")) {
        fprintf(stderr, "cannot load BOOT0409.DLL\n");
        return 1;
    }
    RegisterGaugeClass(GetModuleHandleA(nullptr), "QSTBoot", "");
    bootstrapState->progressWindow =
        CreateDialogRes(nullptr, MAKEINTRESOURCEA(1), nullptr, ProgressDialogProc, 0);
    ShowWindow(bootstrapState->progressWindow, SW_SHOW);
    UpdateWindow(bootstrapState->progressWindow);
    // With two files and filesDone reset to 0, ExtractProgress moves the gauge over 0..50 for this
    // one entry, the same range as RepaintEveryReport.
    bootstrapState->filesTotal = 2;

    const int kRounds = 8;
    // Both minima start far above any real time, so the first round's figures replace them.
    double plain = 1e9, shown = 1e9;
    TimeExtraction(package, out, nullptr);  // warm the file cache
    // Alternate which goes first, so that neither pays for the other's
    // file write-back more often.
    for (int round = 0; round < kRounds; ++round) {
        double a, b;
        if (round % 2 == 0) {
            a = TimeExtraction(package, out, nullptr);
            b = TimeExtraction(package, out, ExtractProgress);
        } else {
            b = TimeExtraction(package, out, ExtractProgress);
            a = TimeExtraction(package, out, nullptr);
        }
        plain = a < plain ? a : plain;
        shown = b < shown ? b : shown;
    }
    // The naive callback runs once, after the alternating rounds, as a reference only.
    double naive = TimeExtraction(package, out, RepaintEveryReport);

    printf("entry: %zu MiB, zlib; best of %d rounds each\n", mebibytes, kRounds);
    printf("extraction without callback:            %8.3f s\n", plain);
    printf("extraction with the progress window:    %8.3f s  ratio %.3f  painting adds %+.1f %%\n",
           shown, shown / plain, (shown / plain - 1) * 100);
    printf("repainting at every report (reference): %8.3f s  ratio %.3f\n", naive, naive / plain);

    // The window is destroyed before its gauge class is unregistered, and the libraries are freed
    // before their copy is deleted, since a loaded library file cannot be removed.
    DestroyWindow(bootstrapState->progressWindow);
    UnregisterGaugeClass();
    FreeModules();
    DeleteFileA((work + "\\BOOT0409.DLL").c_str());
    for (const std::string& volume : volumes) DeleteFileA(volume.c_str());
    RemoveDirectoryA(out.c_str());
    // The directories are removed last, once they are empty.
    RemoveDirectoryA(work.c_str());
    return 0;
}
