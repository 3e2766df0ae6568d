// The installer command: copy, patch the settings block, append the package.
#include "installer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "archive/archive.h"
#include "exit_codes.h"
#include "package_writer.h"
#include "pe_resource.h"

namespace {

bool ReadWhole(const std::string& path, std::vector<uint8_t>* bytes, std::string* reason) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(fopen(path.c_str(), "rb"), fclose);
    if (!file) {
        *reason = path + ": cannot open: " + strerror(errno);
        return false;
    }
    bytes->clear();
    uint8_t buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file.get())) > 0) bytes->insert(bytes->end(), buffer, buffer + got);
    if (ferror(file.get())) {
        *reason = path + ": read error: " + strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

int MakeInstaller(const std::string& bootstrap, const std::string& package, const std::string& settings,
                  const std::string& output, std::string* reason) {
    std::vector<uint8_t> image;
    if (!ReadWhole(bootstrap, &image, reason)) return EXIT_INPUT;
    std::vector<ResourceBlock> blocks;
    if (!FindResourceBlocks(image, kSettingsType, kSettingsId, &blocks, reason)) {
        *reason = bootstrap + ": " + *reason;
        return EXIT_EXECUTABLE;
    }
    if (!settings.empty()) {
        std::vector<uint8_t> block;
        if (!ReadWhole(settings, &block, reason)) return EXIT_INPUT;
        if (!ReplaceSettingsBlock(&image, block, reason)) {
            *reason = (block.size() == kSettingsSize && memcmp(block.data(), "KVPLS", 5) == 0 ? bootstrap : settings) +
                      ": " + *reason;
            return EXIT_EXECUTABLE;
        }
    }

    // The package: where it begins in its file, and that it is complete in one volume.
    std::string packageFile = ArchiveFileName(package);
    PackageArchive* archive = OpenArchive(packageFile.c_str(), OPEN_NEVER_CREATE | OPEN_READ_ONLY, nullptr);
    if (archive == nullptr) {
        uint32_t error = GetArchiveError();
        *reason = packageFile + ": not a readable package (error " + std::to_string(error) + ")";
        return error == ARCHIVE_CANNOT_OPEN || error == ARCHIVE_NOT_FOUND ? EXIT_INPUT : EXIT_DAMAGED;
    }
    uint32_t base = archive->baseOffset;
    bool split = archive->header.volumeNumber != 1;
    for (ArchiveEntry* node = archive->entries; node != nullptr; node = node->next) {
        if (node->recordCode != 0 && (node->flags & ENTRY_CONTINUED)) split = true;
    }
    CloseArchive(archive);
    if (split) {
        *reason = packageFile + ": the package is cut into volumes; the bootstrap reads one volume only";
        return EXIT_USAGE;
    }
    std::error_code error;
    if (std::filesystem::equivalent(packageFile, output, error)) {
        *reason = output + ": the installer would overwrite its own package";
        return EXIT_USAGE;
    }
    std::unique_ptr<FILE, int (*)(FILE*)> in(fopen(packageFile.c_str(), "rb"), fclose);
    if (!in || fseek(in.get(), static_cast<long>(base), SEEK_SET) != 0) {
        *reason = packageFile + ": cannot open: " + strerror(errno);
        return EXIT_INPUT;
    }
    std::unique_ptr<FILE, int (*)(FILE*)> out(fopen(output.c_str(), "wb"), fclose);
    if (!out) {
        *reason = output + ": cannot create: " + strerror(errno);
        return EXIT_OUTPUT;
    }
    // The package is streamed: it may be far larger than the memory of a 32-bit process.
    bool written = fwrite(image.data(), 1, image.size(), out.get()) == image.size();
    std::vector<uint8_t> buffer(65536);
    size_t got;
    while (written && (got = fread(buffer.data(), 1, buffer.size(), in.get())) > 0) {
        written = fwrite(buffer.data(), 1, got, out.get()) == got;
    }
    if (ferror(in.get())) {
        *reason = packageFile + ": read error: " + strerror(errno);
        out.reset();
        remove(output.c_str());
        return EXIT_INPUT;
    }
    if (!written || fflush(out.get()) != 0 || fclose(out.release()) != 0) {
        *reason = output + ": write error: " + strerror(errno);
        remove(output.c_str());
        return EXIT_OUTPUT;
    }
    return EXIT_OK;
}
