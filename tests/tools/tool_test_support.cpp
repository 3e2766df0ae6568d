// The tool tests' helpers.
#include "tool_test_support.h"

#include <cstdio>
#include <filesystem>
#include <random>

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder() {
    // The per-process counter keeps folders in one run apart, and the random number keeps separate
    // runs apart.
    static unsigned counter = 0;
    std::random_device random;
    fs::path root = fs::temp_directory_path() /
                    ("qstpack-tests-" + std::to_string(random()) + "-" + std::to_string(counter++));
    fs::create_directories(root);
    root_ = root.string();
}

ScratchFolder::~ScratchFolder() {
    // Every call takes an error_code, so the destructor never throws. A failure just leaves the
    // folder behind.
    std::error_code error;
    // Extracted read-only files would stop the removal on Windows.
    for (auto& entry : fs::recursive_directory_iterator(root_, error)) {
        fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, error);
    }
    fs::remove_all(root_, error);
}

std::string ScratchFolder::Path(const std::string& relative) const { return (fs::path(root_) / relative).string(); }

// Reads in 64 KiB chunks. A file that cannot be opened gives an empty vector, the same as an empty
// file.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) return bytes;
    uint8_t buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
    fclose(file);
    return bytes;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Creates the parent folders first. If the open fails, the function returns silently and
    // writes nothing.
    fs::create_directories(fs::path(path).parent_path());
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) return;
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
}

bool Exists(const std::string& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// The same seed always gives the same bytes. With an even seed, each byte is a word-list character
// shifted by 0 to 2 places, which keeps the text repetitive; `sizeof kWords - 1` leaves out the
// terminating null.
std::vector<uint8_t> SampleContent(size_t size, unsigned seed) {
    std::vector<uint8_t> bytes(size);
    std::mt19937 random(seed);
    static const char kWords[] = "setup program language file product installer volume ";
    for (size_t i = 0; i < size; i++) {
        bytes[i] = seed % 2 == 0 ? static_cast<uint8_t>(kWords[(i + random() % 3) % (sizeof kWords - 1)])
                                 : static_cast<uint8_t>(random());
    }
    return bytes;
}

int PackSamples(const std::string& sources, const std::vector<SampleFile>& files, const std::string& package,
                const WriteOptions& options, std::vector<std::string>* volumes) {
    std::vector<PackItem> items;
    for (size_t i = 0; i < files.size(); i++) {
        PackItem item;
        // Sources are named file0, file1, … by index, so entry names never have to be valid paths.
        item.source = (fs::path(sources) / ("file" + std::to_string(i))).string();
        WriteBytes(item.source.string(), files[i].content);
        item.longName = files[i].longName;
        item.display = files[i].longName;
        item.modifiedTime = files[i].modifiedTime;
        item.attributes = files[i].attributes;
        items.push_back(item);
    }
    // Runs only after every item has been collected, so the whole list is named in one pass.
    AssignShortNames(&items);
    fs::create_directories(fs::path(package).parent_path());
    std::string reason;
    int result = WritePackage(package, items, options, nullptr, volumes, &reason);
    if (!reason.empty()) fprintf(stderr, "%s\n", reason.c_str());
    return result;
}

ReadOptions Reading(const std::vector<std::string>& patterns) {
    // Static, so the ReadOptions pointer stays valid after return. The code page loads once, while
    // number() is 0, and a failed load is tried again on the next call.
    static CodePage codePage;
    std::string reason;
    if (codePage.number() == 0) codePage.Load(kDefaultCodePage, &reason);
    ReadOptions options;
    options.codePage = &codePage;
    options.patterns = patterns;
    return options;
}
