// Signing what the installer command makes (--sign COMMAND): the user's
// command run on each executable the tool makes or changes before it is
// packed (the branded setup program, the uninstaller), then on the finished
// installer, each file in a private folder beside the installer, which is
// put in place only once it is signed. Also the certificate table of a PE
// image (a program signed already). Portable but for the command's run
// (host_process.h).
#ifndef TOOLS_CODE_SIGNING_H
#define TOOLS_CODE_SIGNING_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The placeholder of --sign's command that names the file to sign: every
// "{}" becomes the file's path, quoted for the platform (QuotedArgument).
extern const char kSignPlaceholder[];

// `command` with every kSignPlaceholder replaced by `quotedPath`, into
// `line`. False when the command holds no placeholder (it could not know
// which file to sign).
bool SignCommandLine(const std::string& command, const std::string& quotedPath, std::string* line);

// True when the PE image `image` has a certificate table (data directory
// 4 not empty): it is signed, and any change to it breaks the signature.
// False for an unsigned image and for bytes that are no PE image.
bool HasCertificateTable(const std::vector<uint8_t>& image);

// Takes the certificate table off `image` (cut at its start, the
// directory entry cleared, a non-zero checksum renewed), so that the tool
// may change a copy that is signed again afterwards. False with `reason`
// when the table does not end the file (data behind it) or lies inside
// the sections.
bool RemoveCertificateTable(std::vector<uint8_t>* image, std::string* reason);

// A private folder beside the installer being written, for the files the
// command signs; removed with what is in it when the object goes (the
// command may have left its own files there, and the folder was new).
class SigningFolder {
public:
    SigningFolder() = default;
    SigningFolder(const SigningFolder&) = delete;
    SigningFolder& operator=(const SigningFolder&) = delete;
    ~SigningFolder();
    // Creates a new folder beside `output`. EXIT_OK, or EXIT_OUTPUT with `reason`.
    int Create(const std::string& output, std::string* reason);
    // Removes the folder now (nothing when there is none).
    void Remove();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Runs `command` on the file `file` (its placeholder replaced). EXIT_OK
// when the command exits with 0 and leaves at `file` a PE image
// (beginning "MZ"); else EXIT_SIGN with `reason` naming the command, the
// file and the exit status or what is wrong with the file.
int SignFile(const std::string& command, const std::filesystem::path& file, std::string* reason);

// `bytes`, an executable the tool made, written into `folder` as `name`,
// signed by `command` and read back into `bytes`; the file is removed
// again. EXIT_OK, EXIT_OUTPUT when it cannot be written, or SignFile's code.
int SignBytes(const std::string& command, const std::filesystem::path& folder, const std::string& name,
              std::string* bytes, std::string* reason);

// The finished installer `staged` (in a SigningFolder) signed by
// `command`, checked to still carry its package where the bootstrap finds
// it, and renamed to `output`. EXIT_OK; SignFile's code; EXIT_SIGN when
// the signed file carries no readable package; EXIT_OUTPUT when it cannot
// be put in place (an installer at `output` stays as it was).
int SignInstaller(const std::string& command, const std::filesystem::path& staged, const std::string& output,
                  std::string* reason);

#endif
