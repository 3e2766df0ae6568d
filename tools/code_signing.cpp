// --sign: the placeholder, the private folder, the command's run on one
// file and the check of what it left; and the certificate table of a PE
// image, which marks a program signed already.
#include "code_signing.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>

#include "archive/archive.h"
#include "archive/archive_file.h"
#include "exit_codes.h"
#include "host_process.h"
#include "pe_resource.h"
#include "tool_platform.h"

namespace fs = std::filesystem;

// Its length is taken as sizeof minus the terminating zero.
const char kSignPlaceholder[] = "{}";

namespace {

// The index of the certificate table among the PE data directories.
constexpr uint32_t kSecurityDirectory = 4;

uint32_t U32(const std::vector<uint8_t>& image, uint32_t at) {
    // Little-endian. The top byte is cast first so the shift by 24 is done in uint32_t rather than
    // int.
    return image[at] | image[at + 1] << 8 | image[at + 2] << 16 | static_cast<uint32_t>(image[at + 3]) << 24;
}

// The file offset of the certificate table's directory entry; 0 when the
// image has none (no PE image, or too few directories).
uint32_t SecurityEntry(const std::vector<uint8_t>& image) {
    PeHeaders headers;
    std::vector<PeSection> sections;
    std::string ignored;
    // The reason is dropped: any parse failure counts as no table.
    if (!ReadPeSections(image, &headers, &sections, &ignored)) return 0;
    // Directory 4 exists only when the count is above 4. Each entry is 8 bytes (address, then
    // size), so the entry lies 32 bytes into the directories.
    if (U32(image, headers.directoryCount) <= kSecurityDirectory) return 0;
    return headers.directories + 8 * kSecurityDirectory;
}

}  // namespace

bool SignCommandLine(const std::string& command, const std::string& quotedPath, std::string* line) {
    line->clear();
    size_t from = 0, at;
    const size_t length = sizeof kSignPlaceholder - 1;
    // Searching resumes in `command` after each placeholder, so braces inside quotedPath are never
    // replaced. Example: "sign {} && check {}" gets the path twice. from stays 0 only when no
    // placeholder was found, since one at offset 0 moves it to 2.
    while ((at = command.find(kSignPlaceholder, from)) != std::string::npos) {
        *line += command.substr(from, at - from) + quotedPath;
        from = at + length;
    }
    if (from == 0) return false;
    *line += command.substr(from);
    return true;
}

bool HasCertificateTable(const std::vector<uint8_t>& image) {
    uint32_t entry = SecurityEntry(image);
    // A non-zero size field means the image is signed.
    return entry != 0 && U32(image, entry + 4) != 0;
}

bool RemoveCertificateTable(std::vector<uint8_t>* image, std::string* reason) {
    uint32_t entry = SecurityEntry(*image);
    if (entry == 0 || U32(*image, entry + 4) == 0) return true;
    uint32_t start = U32(*image, entry), size = U32(*image, entry + 4);
    // The table's address is a file offset and it must end the file exactly. Example: a 10000-byte
    // image with start 9000 passes with size 1000 but fails with size 900, because 100 bytes would
    // follow the table.
    if (start > image->size() || size != image->size() - start) {
        *reason = "its signature (certificate table) is not the last thing in the file";
        return false;
    }
    PeHeaders headers;
    std::vector<PeSection> sections;
    if (!ReadPeSections(*image, &headers, &sections, reason)) return false;
    for (const PeSection& section : sections) {
        // Any section whose raw data runs past start would be cut by the resize.
        if (section.rawSize != 0 && uint64_t{section.rawOffset} + section.rawSize > start) {
            *reason = "its signature (certificate table) lies inside the section " + section.name;
            return false;
        }
    }
    image->resize(start);
    // The signer pads the image to 8 bytes before the table; the padding
    // was its own.
    uint64_t end = 0;
    for (const PeSection& section : sections) end = std::max<uint64_t>(end, uint64_t{section.rawOffset} + section.rawSize);
    // Up to 7 zero bytes between the end of the last section's raw data and the old table are
    // dropped. Example: sections ending at 8196 and a table at 8200 shrink the image to 8196.
    if (end < image->size() && image->size() - end < 8 &&
        std::all_of(image->begin() + static_cast<std::ptrdiff_t>(end), image->end(), [](uint8_t b) { return b == 0; })) {
        image->resize(end);
    }
    // Clears both the address and the size. The entry lies in the headers, before the cut.
    memset(image->data() + entry, 0, 8);
    // The checksum is renewed after both the cut and the cleared entry.
    RenewPeChecksum(image);
    return true;
}

SigningFolder::~SigningFolder() { Remove(); }

void SigningFolder::Remove() {
    if (path_.empty()) return;
    std::error_code ignored;
    // The folder was new and private: what is in it is the tool's or the
    // command's; remove_all takes a link inside it away without following it.
    fs::remove_all(path_, ignored);
    // Cleared so that a later Remove, or the destructor after an explicit Remove, does nothing.
    path_.clear();
}

int SigningFolder::Create(const std::string& output, std::string* reason) {
    fs::path beside = HostPath(output).parent_path();
    // Candidates are .<output file name>.signing-0 to -999 beside the output.
    std::string stem = "." + PathText(HostPath(output).filename()) + ".signing-";
    for (unsigned n = 0; n < 1000; n++) {
        fs::path candidate = beside / HostPath(stem + std::to_string(n));
        std::error_code error;
        if (fs::create_directory(candidate, error)) {
            path_ = candidate;
            return EXIT_OK;
        }
        // create_directory returns false without an error when the name exists, which moves on to
        // the next number. Any real error stops at once.
        if (error) {
            *reason = PathText(candidate) + ": cannot create the folder for signing: " + error.message();
            return EXIT_OUTPUT;
        }
    }
    *reason = PathText(beside) + ": no free name for the folder for signing beside " + output;
    return EXIT_OUTPUT;
}

int SignFile(const std::string& command, const fs::path& file, std::string* reason) {
    std::string line, why;
    if (!SignCommandLine(command, QuotedArgument(PathText(file)), &line)) {
        *reason = std::string("--sign: the command names no file to sign (") + kSignPlaceholder + "): " + command;
        return EXIT_SIGN;
    }
    int status = RunHostCommand(line, &why);
    if (status != 0) {
        *reason = "--sign: the command failed on " + PathText(file) + " (" +
                  (status < 0 && !why.empty() ? why : "exit status " + std::to_string(status)) + "): " + line;
        return EXIT_SIGN;
    }
    std::unique_ptr<FILE, int (*)(FILE*)> signed_(OpenInputFile(file), fclose);
    char mz[2] = {0, 0};
    // Only the first two bytes are checked.
    if (!signed_ || fread(mz, 1, 2, signed_.get()) != 2 || mz[0] != 'M' || mz[1] != 'Z') {
        *reason = "--sign: the command left no program at " + PathText(file) + ": " + line;
        return EXIT_SIGN;
    }
    return EXIT_OK;
}

int SignBytes(const std::string& command, const fs::path& folder, const std::string& name, std::string* bytes,
              std::string* reason) {
    fs::path file = folder / HostPath(name);
    {
        std::ofstream out(file, std::ios::binary);
        out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
        out.close();
        if (!out) {
            *reason = PathText(file) + ": cannot write: " + strerror(errno);
            return EXIT_OUTPUT;
        }
    }
    int result = SignFile(command, file, reason);
    // On failure the file stays in `folder`, which SigningFolder removes later.
    if (result != EXIT_OK) return result;
    std::unique_ptr<FILE, int (*)(FILE*)> in(OpenInputFile(file), fclose);
    bytes->clear();
    char buffer[65536];
    for (size_t got; in && (got = fread(buffer, 1, sizeof buffer, in.get())) > 0;) bytes->append(buffer, got);
    // The loop stops at end of file or on an error, and ferror tells the two apart. A failed open
    // also lands here.
    if (!in || ferror(in.get())) {
        *reason = PathText(file) + ": cannot read back after signing";
        return EXIT_SIGN;
    }
    // Closed before the removal, since a file still open may not be removable on Windows.
    in.reset();
    std::error_code ignored;
    fs::remove(file, ignored);
    return EXIT_OK;
}

int SignInstaller(const std::string& command, const fs::path& staged, const std::string& output,
                  std::string* reason) {
    int result = SignFile(command, staged, reason);
    if (result != EXIT_OK) return result;
    // The bootstrap scans back from the end, past a certificate table that
    // ends the file: a signer that put anything else there hides the package.
    PackageArchive* archive = OpenArchive(PathText(staged).c_str(), OPEN_NEVER_CREATE | OPEN_READ_ONLY, nullptr);
    if (archive == nullptr) {
        *reason = "--sign: the signed installer " + PathText(staged) + " carries no package the bootstrap can find (" +
                  ArchiveErrorText(GetArchiveError()) + "): " + command;
        return EXIT_SIGN;
    }
    CloseArchive(archive);
    if (!ReplaceFileName(PathText(staged).c_str(), output.c_str())) {
        *reason = output + ": cannot put the installer in place: " + strerror(errno);
        return EXIT_OUTPUT;
    }
    return EXIT_OK;
}
