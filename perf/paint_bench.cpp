// The cost of painting during the extraction of a real setup program:
//
//   paint_bench PACKAGE ENTRY BIN ROUNDS [SCRATCH]
//
// extracts ENTRY from PACKAGE (an installer or a package) into a scratch
// folder in SCRATCH (default: the temporary folder; a folder in memory keeps
// the disk's write-back out of the comparison), ROUNDS times each way after one warm-up of each, the two ways
// taking turns, in alternating order: without a callback, and the way the
// bootstrap ships it: on the extraction thread (StartSetupExtraction), its
// progress handed over to the real progress window (wizard template 4 of
// BIN\BOOT0409.DLL) on this thread (FinishSetupExtraction). Prints the times in seconds and
// the median of the rounds' ratios (window / plain of the same round, so
// that a slow spell of the machine falls on both sides of a ratio):
//   plain median=.. min=.. max=..
//   window median=.. min=.. max=..
//   ratio=.. quartiles=..
//   ratios=..,..   (every round's ratio, sorted)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "bootstrap/setup_extraction.h"
#include "driver/bootstrap_state.h"
#include "ui/gauge.h"
#include "ui/progress_window.h"
#include "ui/resource_module.h"

namespace {

double Seconds() {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// One extraction as the run sequence's second opening does it; the time,
// or a negative value on failure.
double Extract(const char* package, const char* entry, const std::string& folder, ArchiveCallback callback) {
    bootstrapState->filesDone = 0;
    double start = Seconds();
    PackageArchive* archive = OpenArchive(package, OPEN_NEVER_CREATE | OPEN_READ_ONLY, callback);
    if (archive == nullptr) return -1;
    bootstrapState->filesTotal = 2;
    int ok = ExtractEntry(archive, entry, folder.c_str(), nullptr);
    CloseArchive(archive);
    double seconds = Seconds() - start;
    DeleteFileA((folder + "\\" + entry).c_str());
    return ok ? seconds : -1;
}

// The extraction with the window: the run sequence's work on the second
// thread, this thread moving the gauge until it ends.
struct Job {
    const char* package;
    const char* entry;
    const std::string* folder;
    double seconds;
};

void ExtractOnThread(void* context) {
    Job* job = static_cast<Job*>(context);
    job->seconds = Extract(job->package, job->entry, *job->folder, HandOverProgress);
}

double ExtractWithWindow(const char* package, const char* entry, const std::string& folder) {
    Job job = {package, entry, &folder, -1};
    double start = Seconds();
    StartSetupExtraction(ExtractOnThread, &job);
    FinishSetupExtraction();
    return job.seconds < 0 ? -1 : Seconds() - start;
}

double Median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    size_t n = samples.size();
    return n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

void Print(const char* what, const std::vector<double>& samples) {
    auto range = std::minmax_element(samples.begin(), samples.end());
    printf("%s median=%.4f min=%.4f max=%.4f\n", what, Median(samples), *range.first, *range.second);
}

}  // namespace

int main(int argc, char** argv) {
    if ((argc != 5 && argc != 6) || atoi(argv[4]) < 1) {
        fprintf(stderr, "usage: paint_bench PACKAGE ENTRY BIN ROUNDS [SCRATCH]\n");
        return 2;
    }
    const char* package = argv[1];
    const char* entry = argv[2];
    std::string bin = argv[3];
    int rounds = atoi(argv[4]);

    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    std::string scratch = argc == 6 ? std::string(argv[5]) + "\\" : std::string(temp);
    std::string work = scratch + "qstpaint" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(work.c_str(), nullptr);

    CreateBootstrapState(GetModuleHandleA(nullptr));
    snprintf(bootstrapState->workDirectoryPath, kPathSize, "%s", work.c_str());
    CopyFileA((bin + "\\BOOT0409.DLL").c_str(), (work + "\\BOOT0409.DLL").c_str(), FALSE);
    if (!LoadModules("BOOT0409.DLL")) {
        fprintf(stderr, "paint_bench: cannot load %s\\BOOT0409.DLL\n", bin.c_str());
        return 1;
    }
    RegisterGaugeClass(GetModuleHandleA(nullptr), "QSTBoot", "");
    bootstrapState->progressWindow = CreateDialogRes(nullptr, MAKEINTRESOURCEA(4), nullptr, ProgressDialogProc, 0);
    ShowProgressWindow(bootstrapState->progressWindow);

    std::vector<double> plain, window;
    for (int round = 0; round <= rounds; round++) {
        // Which way goes first alternates, so that neither always meets the
        // file cache and the write-back of the one before in the same state.
        double a, b;
        if (round % 2) {
            a = Extract(package, entry, work, nullptr);
            b = ExtractWithWindow(package, entry, work);
        } else {
            b = ExtractWithWindow(package, entry, work);
            a = Extract(package, entry, work, nullptr);
        }
        if (a < 0 || b < 0) {
            fprintf(stderr, "paint_bench: cannot extract %s from %s (error %u)\n", entry, package, GetArchiveError());
            return 1;
        }
        if (round == 0) continue;  // warm-up: file cache, first paints
        plain.push_back(a);
        window.push_back(b);
    }
    Print("plain", plain);
    Print("window", window);
    std::vector<double> ratios;
    for (size_t k = 0; k < plain.size(); k++) ratios.push_back(window[k] / plain[k]);
    std::sort(ratios.begin(), ratios.end());
    size_t n = ratios.size();
    printf("ratio=%.3f quartiles=%.3f..%.3f\n", Median(ratios), ratios[n / 4], ratios[(3 * n) / 4]);
    printf("ratios=");
    for (size_t k = 0; k < n; k++) printf("%s%.3f", k ? "," : "", ratios[k]);
    printf("\n");
    fflush(stdout);

    DestroyWindow(bootstrapState->progressWindow);
    UnregisterGaugeClass();
    FreeModules();
    DeleteFileA((work + "\\BOOT0409.DLL").c_str());
    RemoveDirectoryA(work.c_str());
    return 0;
}
