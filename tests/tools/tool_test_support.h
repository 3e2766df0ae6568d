// Helpers of the tool's tests: a scratch folder per test, whole-file reads
// and writes, and a package written from in-memory files.
#ifndef TESTS_TOOLS_TOOL_TEST_SUPPORT_H
#define TESTS_TOOLS_TOOL_TEST_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "file_walk.h"
#include "package_reader.h"
#include "package_writer.h"

// A fresh, empty folder below the system's temporary folder, removed with the object.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    // `relative` below the folder ('/' separated).
    std::string Path(const std::string& relative) const;

private:
    std::string root_;
};

std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
bool Exists(const std::string& path);

// Content of `size` bytes: text-like (compressible) when `seed` is even,
// noise otherwise.
std::vector<uint8_t> SampleContent(size_t size, unsigned seed);

// One file to pack: its entry name and content.
struct SampleFile {
    std::string longName;
    std::vector<uint8_t> content;
    uint32_t modifiedTime = 1700000000;
    uint32_t attributes = 0x20;
};

// Options of the reading commands: code page 1252, the given patterns.
ReadOptions Reading(const std::vector<std::string>& patterns = {});

// Writes the files below `sources` and packs them as `package` (short names
// assigned). Returns the writer's exit code.
int PackSamples(const std::string& sources, const std::vector<SampleFile>& files, const std::string& package,
                const WriteOptions& options, std::vector<std::string>* volumes);

#endif
