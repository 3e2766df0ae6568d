// The writing of create and installer --tree: each collected entry (a file,
// or bytes in memory) handed to the package library's writer, behind the
// bootstrap's image for an installer, its failures turned into exit codes
// and messages.
#include "package_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "archive/archive_block.h"
#include "archive/archive_writer.h"
#include "exit_codes.h"
#include "tool_platform.h"

namespace {

// What the progress callback shows: the entry being read.
struct ProgressContext {
    Progress* progress;
    std::string label;
};

int32_t EncodeProgress(const ProgressRecord* record, void* context) {
    ProgressContext* shown = static_cast<ProgressContext*>(context);
    shown->progress->Update(shown->label, record->done, record->total);
    return 1;
}

int WriterFailure(PackageWriter* writer, const std::vector<PackItem>& items, const std::string& path,
                  bool installer, const WriteOptions& options, std::string* reason) {
    uint32_t error = GetArchiveError();
    // Entries are placed after they were read: the failure may concern an earlier one.
    uint32_t index = PackageWriterEntryAtFault(writer);
    std::string entry = index < items.size() ? items[index].display : path;
    switch (error) {
        case ARCHIVE_VOLUME_TOO_SMALL:
            *reason = "the volume size is too small for the entry " + entry;
            return EXIT_USAGE;
        case ARCHIVE_TOO_LARGE:
            if (installer && options.volumeSize == 0) {
                *reason = path + ": the installer would exceed 2 GiB, which the bootstrap cannot read: cut it " +
                          "into volumes with --split (--split 2000M, say)";
                return EXIT_USAGE;
            }
            *reason = entry + ": larger than the format allows (entries below 4 GiB, volumes below 2 GiB, at " +
                      "most 65535 volumes); cut it into volumes with --split";
            return EXIT_USAGE;
        case ARCHIVE_READ_FAILED:
            *reason = entry + ": read error";
            return EXIT_INPUT;
        case ARCHIVE_NO_MEMORY:
            *reason = "out of memory";
            return EXIT_INTERNAL;
        default:
            *reason = path + ": cannot write the package: " + WriteErrorText(PackageWriterSystemError(writer), path);
            return EXIT_OUTPUT;
    }
}

// Content bytes the writer holds in memory while entries wait to be placed,
// also those of solid blocks until the blocks are planned; the rest waits in
// a scratch file beside the output. With a content larger than
// kLargestSolidContent kept out of the blocks (ContentSize), the tool's
// memory stays a few hundred MiB whatever the product's size.
constexpr uint32_t kWriterMemory = 64u << 20;

// The largest content that goes into a solid block: one larger than a block
// is a block of its own, held in memory with its encoding while a thread
// encodes it. Large program images (a 20 MiB runtime library) are where LZMA
// and the x86 filter gain most over deflate; a content above this is
// deflated as it is read, so that memory stays bounded.
constexpr uint64_t kLargestSolidContent = 64u << 20;

// The bytes of `item`'s content; 0 when its file cannot be seen (its open
// then says why).
uint64_t ContentSize(const PackItem& item) {
    std::error_code error;
    const uint64_t size = item.content != nullptr ? item.content->size() : std::filesystem::file_size(item.source, error);
    return error ? 0 : size;
}

uint64_t BlockSize(const WriteOptions& options) {
    return options.blockSize != 0 ? options.blockSize : kBlockDefaultSize;
}

// The largest content that goes into a solid block.
uint64_t SolidLimit(const WriteOptions& options) { return std::max(BlockSize(options), kLargestSolidContent); }

// Threads that encode solid blocks: as asked, but on a 32-bit system no
// more than its address space holds beside the contents, which wait in
// memory until the blocks are planned (at most kWriterMemory of them);
// each thread holds an encoder (about 11 times the dictionary) and a block
// in and out.
unsigned SolidThreads(const std::vector<PackItem>& items, const WriteOptions& options) {
    if (sizeof(void*) > 4) return options.threads;
    uint64_t contents = 0;
    uint64_t largestBlock = BlockSize(options);
    for (const PackItem& item : items) {
        const uint64_t size = ContentSize(item);
        contents += size;
        if (size <= SolidLimit(options)) largestBlock = std::max(largestBlock, size);
    }
    contents = std::min<uint64_t>(contents, kWriterMemory);
    const uint64_t space = uint64_t{1536} << 20;
    // An encoder, a block in and out, and the filtered copy of its program images.
    const uint32_t dictionary = options.dictionarySize != 0 ? options.dictionarySize : kBlockDefaultDictionary;
    const uint64_t perThread = uint64_t{11} * dictionary + uint64_t{3} * largestBlock;
    const uint64_t fit = (space - contents) / perThread;
    return static_cast<unsigned>(std::max<uint64_t>(1, std::min<uint64_t>(fit, options.threads)));
}

}  // namespace

std::string WriteErrorText(int error, const std::string& path) {
    std::filesystem::path folder = HostPath(path).parent_path();
    // Less room than one buffer of a write: the disk is full.
    if (error == ENOSPC || FreeSpace(folder.empty() ? std::filesystem::path(".") : folder) < 64 * 1024) {
        return "no space left on the disk";
    }
    if (error == 0) return "write error";
    return strerror(error);
}

int WritePackage(const std::string& path, const std::vector<PackItem>& items, const WriteOptions& options,
                 Progress* progress, std::vector<std::string>* volumes, std::string* reason) {
    volumes->clear();
    // The output's folder must be there: a mistyped path is an error, not a
    // new tree of folders.
    std::error_code folderError;
    std::filesystem::path folder = HostPath(path).parent_path();
    if (!folder.empty() && !std::filesystem::is_directory(folder, folderError)) {
        *reason = path + ": the folder " + PathText(folder) + " does not exist";
        return EXIT_OUTPUT;
    }

    const bool solid = options.method == METHOD_LZMA_BLOCK;
    ProgressContext shown = {progress, std::string()};
    PackageWriterOptions writerOptions = {solid ? METHOD_ZLIB : options.method,
                                          options.sequential ? 0u : OPEN_DIRECTORY_LAYOUT,
                                          static_cast<uint32_t>(options.volumeSize),
                                          options.now,
                                          progress != nullptr ? EncodeProgress : nullptr,
                                          solid ? SolidThreads(items, options) : options.threads,
                                          kWriterMemory,
                                          &shown};
    PackageWriter* writer = CreatePackageWriter(path.c_str(), &writerOptions);
    if (writer == nullptr) {
        *reason = path + ": the name is too long for a package";
        return EXIT_USAGE;
    }
    const bool installer = options.prefix != nullptr;
    int result = EXIT_OK;
    if (installer && !SetPackageWriterPrefix(writer, options.prefix->data(), options.prefix->size())) {
        result = WriterFailure(writer, items, path, installer, options, reason);
    }
    for (size_t i = 0; i < items.size() && result == EXIT_OK; i++) {
        const PackItem& item = items[i];
        shown.label = "[" + std::to_string(i + 1) + "/" + std::to_string(items.size()) + "] " + item.display;
        ArchiveEntry model;
        memset(&model, 0, sizeof model);
        model.shortName = const_cast<char*>(item.shortName.c_str());
        model.longName = const_cast<char*>(item.longName.c_str());
        model.modifiedTime = item.modifiedTime;
        model.attributes = item.attributes;
        if (solid) {
            // Tree entries into blocks; bare ones are the bootstrap's. An
            // installer's tree entry may carry its path in the first name alone.
            const bool tree = item.shortName.find('\\') != std::string::npos && ContentSize(item) <= SolidLimit(options);
            PackageBlockSettings blocks = {options.blockSize, options.dictionarySize, kBlockDefaultLevel};
            if (!SetPackageWriterMethod(writer, tree ? METHOD_LZMA_BLOCK : METHOD_ZLIB, &blocks)) {
                result = WriterFailure(writer, items, path, installer, options, reason);
                break;
            }
        }
        if (item.content != nullptr) {
            if (!AddPackageEntryBytes(writer, &model, item.content->data(), item.content->size())) {
                result = WriterFailure(writer, items, path, installer, options, reason);
            }
            continue;
        }
        FILE* stream = OpenInputFile(item.source);
        if (stream == nullptr) {
            *reason = item.display + ": cannot open: " + strerror(errno);
            result = EXIT_INPUT;
            break;
        }
        ArchiveFile source = {stream, nullptr};
        if (!AddPackageEntry(writer, &model, &source)) result = WriterFailure(writer, items, path, installer, options, reason);
        fclose(stream);
    }
    shown.label = "compressing the solid blocks";
    if (result == EXIT_OK && !FinishPackageWriter(writer)) {
        result = WriterFailure(writer, items, path, installer, options, reason);
    }
    if (result == EXIT_OK && installer) volumes->push_back(path);  // named as given
    if (result == EXIT_OK) {
        for (uint32_t n = installer ? 2 : 1; n <= PackageWriterVolumes(writer); n++) {
            char name[kMaxArchiveName + 1];
            VolumeFileName(path.c_str(), n, name, sizeof name);
            volumes->push_back(name);
        }
    }
    ReleasePackageWriter(writer);
    if (progress != nullptr) progress->Finish();
    return result;
}
