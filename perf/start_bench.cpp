// Installer start-up measurements under Wine, one Windows program:
//
//   start_bench makepayload IMAGE SIZE OUT
//       OUT = the program IMAGE followed by deterministic data of typical
//       installer content up to SIZE bytes (40 % text-like, 40 % random as
//       in already-compressed files, 20 % structured binary tables).
//   start_bench start REPEATS TEMPDIR PROGRAM...
//       Starts each PROGRAM (without arguments) REPEATS times, the programs
//       taking turns, after one unmeasured warm-up round, with TEMP and TMP
//       set to TEMPDIR, and prints for the k-th program the time from
//       CreateProcess to the setup program's signal "QstBenchSetupRunning"
//       and to the program's exit, in milliseconds:
//         running k median=.. min=.. max=.. n=.. samples=..,..
//         exit k median=.. min=.. max=.. n=.. samples=..,..
//       A run that does not signal within 60 s is a failure (exit 1).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/process_environment.h"

namespace {

// xorshift32: the same bytes on every machine.
struct Random {
    uint32_t state;
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

const char* const kWords[] = {
    "setup",   "install", "program", "files",  "window", "the",    "of",     "and",
    "version", "copy",    "folder",  "user",   "system", "update", "license", "data",
    "to",      "a",       "is",      "with",   "value",  "key",    "option", "path",
    "product", "error",   "message", "start",  "end",    "module", "library", "resource",
};

// One 64 KiB block of the kind the block number selects.
void FillBlock(Random* random, uint32_t blockNumber, std::vector<unsigned char>* block) {
    const size_t size = block->size();
    unsigned char* out = block->data();
    switch (blockNumber % 10) {
    case 0: case 1: case 2: case 3: {  // text
        size_t at = 0;
        while (at < size) {
            uint32_t r = random->Next();
            const char* word = kWords[r % (sizeof kWords / sizeof kWords[0])];
            for (const char* c = word; *c != '\0' && at < size; c++) out[at++] = static_cast<unsigned char>(*c);
            if (at < size) out[at++] = (r >> 8) % 12 == 0 ? '\n' : ' ';
        }
        break;
    }
    case 4: case 5: case 6: case 7:  // already compressed
        for (size_t i = 0; i + 4 <= size; i += 4) {
            uint32_t r = random->Next();
            memcpy(out + i, &r, 4);
        }
        break;
    default: {  // tables: rising values with small noise
        uint32_t value = random->Next() & 0xFFFF;
        for (size_t i = 0; i + 4 <= size; i += 4) {
            value += 1 + (random->Next() & 3);
            memcpy(out + i, &value, 4);
        }
        break;
    }
    }
}

int MakePayload(const char* image, const char* sizeText, const char* outPath) {
    unsigned long long size = strtoull(sizeText, nullptr, 0);
    FILE* in = fopen(image, "rb");
    if (in == nullptr) {
        fprintf(stderr, "start_bench: cannot open %s\n", image);
        return 1;
    }
    FILE* out = fopen(outPath, "wb");
    if (out == nullptr) {
        fclose(in);
        fprintf(stderr, "start_bench: cannot create %s\n", outPath);
        return 1;
    }
    std::vector<unsigned char> block(65536);
    unsigned long long written = 0;
    size_t n;
    while ((n = fread(block.data(), 1, block.size(), in)) > 0) {
        fwrite(block.data(), 1, n, out);
        written += n;
    }
    fclose(in);
    Random random{0x2545F491u};
    for (uint32_t number = 0; written < size; number++) {
        FillBlock(&random, number, &block);
        size_t part = static_cast<size_t>(std::min<unsigned long long>(block.size(), size - written));
        fwrite(block.data(), 1, part, out);
        written += part;
    }
    if (fclose(out) != 0) {
        fprintf(stderr, "start_bench: cannot write %s\n", outPath);
        return 1;
    }
    return 0;
}

struct Summary {
    double median, minimum, maximum;
};

Summary Summarise(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    size_t n = samples.size();
    double median = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
    return {median, samples.front(), samples.back()};
}

// One start of `program`: milliseconds until the setup program signalled and
// until the program ended; false when it did not start its setup program.
bool TimeOneStart(const char* program, std::vector<wchar_t>* environment, HANDLE running, double* toRunning,
                  double* toExit) {
    std::string line = std::string("\"") + program + "\"";
    std::vector<char> commandLine(line.begin(), line.end());
    commandLine.push_back('\0');
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    LARGE_INTEGER frequency, t0, t1, t2;
    QueryPerformanceFrequency(&frequency);
    ResetEvent(running);
    QueryPerformanceCounter(&t0);
    if (!CreateProcessA(program, commandLine.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                        environment->data(), nullptr, &startup, &process)) {
        fprintf(stderr, "start_bench: cannot start %s (error %lu)\n", program, GetLastError());
        return false;
    }
    HANDLE both[2] = {running, process.hProcess};
    DWORD first = WaitForMultipleObjects(2, both, FALSE, 60000);
    QueryPerformanceCounter(&t1);
    DWORD end = WaitForSingleObject(process.hProcess, 60000);
    QueryPerformanceCounter(&t2);
    bool signalled = WaitForSingleObject(running, 0) == WAIT_OBJECT_0;
    if (end != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (first != WAIT_OBJECT_0 || !signalled || end != WAIT_OBJECT_0) {
        fprintf(stderr, "start_bench: %s did not start its setup program\n", program);
        return false;
    }
    double ms = 1000.0 / static_cast<double>(frequency.QuadPart);
    *toRunning = static_cast<double>(t1.QuadPart - t0.QuadPart) * ms;
    *toExit = static_cast<double>(t2.QuadPart - t0.QuadPart) * ms;
    return true;
}

void PrintSummary(const char* what, int program, const std::vector<double>& samples) {
    Summary s = Summarise(samples);
    printf("%s %d median=%.1f min=%.1f max=%.1f n=%u samples=", what, program, s.median, s.minimum, s.maximum,
           static_cast<unsigned>(samples.size()));
    for (size_t k = 0; k < samples.size(); k++) printf("%s%.1f", k ? "," : "", samples[k]);
    printf("\n");
}

// The programs take turns, run by run, so that a passing load on the machine
// falls on all of them alike.
int Start(int repeats, const char* temp, int count, char** programs) {
    CreateDirectoryA(temp, nullptr);
    // The current environment with TEMP and TMP replaced.
    std::vector<wchar_t> environment =
        guidrive::EnvironmentWith({L"TEMP=" + guidrive::Wide(temp), L"TMP=" + guidrive::Wide(temp)});
    HANDLE running = CreateEventA(nullptr, TRUE, FALSE, "QstBenchSetupRunning");
    std::vector<std::vector<double>> toRunning(count), toExit(count);
    for (int run = 0; run <= repeats; run++) {
        for (int p = 0; p < count; p++) {
            double a, b;
            if (!TimeOneStart(programs[p], &environment, running, &a, &b)) return 1;
            if (run == 0) continue;  // warm-up: first loads fill Wine's caches
            toRunning[p].push_back(a);
            toExit[p].push_back(b);
        }
    }
    CloseHandle(running);
    for (int p = 0; p < count; p++) {
        PrintSummary("running", p + 1, toRunning[p]);
        PrintSummary("exit", p + 1, toExit[p]);
    }
    fflush(stdout);
    return 0;
}

int Usage() {
    fprintf(stderr,
            "usage: start_bench makepayload IMAGE SIZE OUT\n"
            "       start_bench start REPEATS TEMPDIR PROGRAM...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && strcmp(argv[1], "makepayload") == 0) return MakePayload(argv[2], argv[3], argv[4]);
    if (argc >= 5 && strcmp(argv[1], "start") == 0) {
        int repeats = atoi(argv[2]);
        if (repeats < 1) return Usage();
        return Start(repeats, argv[3], argc - 4, argv + 4);
    }
    return Usage();
}
