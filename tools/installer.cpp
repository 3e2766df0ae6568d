// The installer command: copy, patch the settings block, append the package,
// all into a temporary file that replaces the output only when complete; and
// the bootstrap's image for installer --tree, whose package the writer puts
// behind it.
#include "installer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "archive/archive_writer.h"
#include "exit_codes.h"
#include "package_writer.h"
#include "pe_resource.h"
#include "tool_platform.h"

namespace fs = std::filesystem;

namespace {

bool ReadWhole(const std::string& path, std::vector<uint8_t>* bytes, std::string* reason) {
    // The unique_ptr closes the file on every return below. Reading goes in 64 KiB chunks until
    // fread returns zero.
    std::unique_ptr<FILE, int (*)(FILE*)> file(OpenInputFile(HostPath(path)), fclose);
    if (!file) {
        *reason = path + ": cannot open: " + strerror(errno);
        return false;
    }
    bytes->clear();
    uint8_t buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file.get())) > 0) bytes->insert(bytes->end(), buffer, buffer + got);
    // fread returns zero both at end of file and on error; ferror tells the two apart.
    if (ferror(file.get())) {
        *reason = path + ": read error: " + strerror(errno);
        return false;
    }
    return true;
}

// A FIFO or a device would block the read for ever; a missing file is
// reported by the open.
bool RegularOrMissing(const std::string& path, std::string* reason) {
    // A missing file passes here, because fs::status reports "not found" and exists() is false.
    // The later open then reports it.
    std::error_code error;
    fs::file_status status = fs::status(HostPath(path), error);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        *reason = path + ": not a regular file";
        return false;
    }
    return true;
}

bool SameFile(const std::string& a, const std::string& b) {
    // When `output` does not exist yet, the comparison fails with an error, and the two are not
    // the same file.
    std::error_code error;
    return fs::equivalent(HostPath(a), HostPath(b), error);
}

// A bare bootstrap: an executable (not a library) with the settings block,
// and no package behind its image yet.
int CheckBootstrap(const std::string& bootstrap, const std::vector<uint8_t>& image, std::string* reason) {
    // Checks run in order: the image's resources must parse, the image must not be a library, it
    // must hold the settings block, and no package may already follow it. Each failure gives
    // EXIT_EXECUTABLE.
    std::vector<ResourceBlock> blocks;
    if (!FindResourceBlocks(image, kSettingsType, kSettingsId, &blocks, reason)) {
        *reason = bootstrap + ": " + *reason;
        return EXIT_EXECUTABLE;
    }
    if (IsLibraryImage(image)) {
        *reason = bootstrap + ": a library (DLL), not the bootstrap executable";
        return EXIT_EXECUTABLE;
    }
    if (blocks.empty()) {
        *reason = bootstrap + ": has no settings block (resource type 260, id 3): not the bootstrap";
        return EXIT_EXECUTABLE;
    }
    // Opening the bootstrap read-only as a package, without creating anything, succeeds only when
    // a package already follows its image.
    PackageArchive* carried = OpenArchive(bootstrap.c_str(), OPEN_NEVER_CREATE | OPEN_READ_ONLY, nullptr);
    if (carried != nullptr) {
        CloseArchive(carried);
        *reason = bootstrap + ": carries a package already: a finished installer, not the bare bootstrap";
        return EXIT_EXECUTABLE;
    }
    return EXIT_OK;
}

// An input of the installer: a regular file (or missing, which its open
// reports), and not the installer being written.
int CheckInput(const std::string& input, const std::string& output, std::string* reason) {
    // An empty name stands for an input not given, such as no settings file.
    if (input.empty()) return EXIT_OK;
    if (!RegularOrMissing(input, reason)) return EXIT_INPUT;
    // One file named as both an input and the output is a command-line fault, hence EXIT_USAGE.
    if (SameFile(input, output)) {
        *reason = output + ": the installer would overwrite its own input " + input;
        return EXIT_USAGE;
    }
    return EXIT_OK;
}

}  // namespace

int LoadBootstrapImage(const std::string& bootstrap, const std::string& settings, const std::string& output,
                       std::vector<uint8_t>* image, std::string* reason) {
    // Both inputs are checked before any is read, so an output that names an input is refused
    // before work starts.
    for (const std::string* input : {&bootstrap, &settings}) {
        int check = CheckInput(*input, output, reason);
        if (check != EXIT_OK) return check;
    }
    if (!ReadWhole(bootstrap, image, reason)) return EXIT_INPUT;
    int check = CheckBootstrap(bootstrap, *image, reason);
    if (check != EXIT_OK) return check;
    if (!settings.empty()) {
        std::vector<uint8_t> block;
        if (!ReadWhole(settings, &block, reason)) return EXIT_INPUT;
        if (!ReplaceSettingsBlock(image, block, reason)) {
            *reason = (block.size() == kSettingsSize && memcmp(block.data(), "KVPLS", 5) == 0 ? bootstrap : settings) +
                      ": " + *reason;
            return EXIT_EXECUTABLE;
        }
    }
    return EXIT_OK;
}

int MakeInstaller(const std::string& bootstrap, const std::string& package, const std::string& settings,
                  const std::string& output, std::string* reason) {
    char packageName[kMaxArchiveName + 1];
    // The package argument becomes the package's file name, and every later check and read uses
    // that name.
    if (!ArchiveFileName(package.c_str(), packageName, sizeof packageName)) {
        *reason = package + ": the name is too long for a package";
        return EXIT_INPUT;
    }
    std::string packageFile = packageName;
    int check = CheckInput(packageFile, output, reason);
    if (check != EXIT_OK) return check;
    std::vector<uint8_t> image;
    check = LoadBootstrapImage(bootstrap, settings, output, &image, reason);
    if (check != EXIT_OK) return check;

    // The package: where it begins in its file, and that it is complete in one volume.
    PackageArchive* archive = OpenArchive(packageFile.c_str(), OPEN_NEVER_CREATE | OPEN_READ_ONLY, nullptr);
    if (archive == nullptr) {
        uint32_t error = GetArchiveError();
        *reason = packageFile + ": not a readable package: " + ArchiveErrorText(error);
        // A file that cannot be opened or found is an input fault; any other open failure counts
        // as a damaged package.
        return error == ARCHIVE_CANNOT_OPEN || error == ARCHIVE_NOT_FOUND ? EXIT_INPUT : EXIT_DAMAGED;
    }
    uint32_t base = archive->baseOffset;
    // A volume number other than 1, or any entry continued from another volume, marks the package
    // as split.
    bool split = archive->header.volumeNumber != 1;
    for (ArchiveEntry* node = FirstEntry(archive); node != nullptr; node = NextEntry(node)) {
        if (node->flags & ENTRY_CONTINUED) split = true;
    }
    CloseArchive(archive);
    if (split) {
        *reason = packageFile + ": the package is cut into volumes; the bootstrap reads one volume only";
        return EXIT_USAGE;
    }
    std::unique_ptr<FILE, int (*)(FILE*)> in(OpenInputFile(HostPath(packageFile)), fclose);
    if (!in || fseek(in.get(), 0, SEEK_END) != 0) {
        *reason = packageFile + ": cannot open: " + strerror(errno);
        return EXIT_INPUT;
    }
    long end = ftell(in.get());
    // Only the bytes from `base` to the end are copied, and their total with the image must stay
    // within kMaxVolumeSize. For example, a 1 MiB image plus a 3 MiB file with base 0 gives 4 MiB.
    // An end before `base` is refused as well.
    if (end < 0 || static_cast<uint64_t>(end) < base ||
        image.size() + (static_cast<uint64_t>(end) - base) > kMaxVolumeSize) {
        *reason = output + ": the installer would exceed 2 GiB, which the bootstrap cannot read";
        return EXIT_USAGE;
    }
    if (fseek(in.get(), static_cast<long>(base), SEEK_SET) != 0) {
        *reason = packageFile + ": cannot read: " + strerror(errno);
        return EXIT_INPUT;
    }

    char temporary[4096];
    // The installer is written to a temporary file, whose name is put into `temporary`. `output`
    // is touched only by the final rename.
    ArchiveFile* out = CreateTemporaryFile(output.c_str(), temporary, sizeof temporary);
    if (out == nullptr) {
        *reason = output + ": cannot create: " + WriteErrorText(errno, output);
        return EXIT_OUTPUT;
    }
    // The package is streamed: it may be far larger than the memory of a 32-bit process.
    bool written = WriteItems(image.data(), 1, image.size(), out) == image.size();
    // errno is saved at the first failed write, since later calls may change it.
    int error = written ? 0 : errno;
    std::vector<uint8_t> buffer(65536);
    size_t got;
    while (written && (got = fread(buffer.data(), 1, buffer.size(), in.get())) > 0) {
        written = WriteItems(buffer.data(), 1, got, out) == got;
        if (!written) error = errno;
    }
    // The loop also ends when fread returns zero; ferror tells a read failure from the end of the
    // package.
    bool readFailed = ferror(in.get()) != 0;
    // Flush and close set `error` only when nothing failed before, so the first failure's errno is
    // the one reported.
    if (written && FlushArchiveFile(out) != 0) {
        written = false;
        error = errno;
    }
    if (CloseArchiveFile(out) != 0 && written) {
        written = false;
        error = errno;
    }
    // A read failure takes precedence over a write failure in both the message and the exit code.
    if (readFailed || !written) {
        // Said before the temporary file goes: its bytes are what fills the disk.
        *reason = readFailed ? packageFile + ": read error"
                             : output + ": cannot write: " + WriteErrorText(error, output);
        remove(temporary);
        return readFailed ? EXIT_INPUT : EXIT_OUTPUT;
    }
    if (!ReplaceFileName(temporary, output.c_str())) {
        // errno is taken before remove(), which may change it.
        error = errno;
        remove(temporary);
        *reason = output + ": cannot put the installer in place: " + WriteErrorText(error, output);
        return EXIT_OUTPUT;
    }
    return EXIT_OK;
}
