// The import table of a PE image, read from bytes with every offset checked.
#include "pe_imports.h"

#include <cctype>
#include <cstring>

#include "archive/archive_locate_pe.h"
#include "pe_resource.h"

namespace {

// Checks bounds before copying by subtracting rather than adding offset and length, so no sum can
// wrap; the source is the image vector passed as an untyped pointer.
bool ReadBytes(const void* source, uint32_t offset, void* bytes, size_t length) {
    const std::vector<uint8_t>& image = *static_cast<const std::vector<uint8_t>*>(source);
    if (offset > image.size() || length > image.size() - offset) return false;
    memcpy(bytes, image.data() + offset, length);
    return true;
}

uint32_t Read32(const std::vector<uint8_t>& image, uint32_t offset) {
    // Reads little-endian and checks nothing itself, so the caller must know four bytes lie at
    // offset. The top byte is widened first so the shift cannot reach the sign bit of int.
    return image[offset] | image[offset + 1] << 8 | image[offset + 2] << 16 | static_cast<uint32_t>(image[offset + 3]) << 24;
}

// The file offset of `rva`, through the section table (checked by
// ReadPeSections); false outside every section's data in the file.
bool FileOffset(const std::vector<PeSection>& sections, uint32_t rva, uint32_t* offset) {
    for (const PeSection& section : sections) {
        // A section's addresses reach as far as the larger of its virtual and raw sizes, and the
        // first section holding rva decides.
        uint32_t size = section.virtualSize > section.rawSize ? section.virtualSize : section.rawSize;
        if (rva >= section.virtualAddress && rva - section.virtualAddress < size) {
            // An address inside the section but past its file data gives false rather than a
            // search of later sections; e.g. address 0x1000, virtual size 0x3000, raw size 0x2000:
            // rva 0x3800 lies 0x2800 in, beyond the raw size.
            if (rva - section.virtualAddress >= section.rawSize) return false;
            *offset = section.rawOffset + (rva - section.virtualAddress);
            return true;
        }
    }
    return false;
}

std::string Lower(std::string text) {
    // The unsigned char cast keeps tolower's argument in range for bytes above 127.
    for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

bool ReadPeImports(const std::vector<uint8_t>& image, std::vector<std::string>* dlls, std::string* reason) {
    dlls->clear();
    PeHeaders headers;
    std::vector<PeSection> sections;
    if (!ReadPeSections(image, &headers, &sections, reason)) {
        *reason = "not a usable Windows program: " + *reason;
        return false;
    }
    // The import table is data directory 1, so fewer than two directories means no imports; each
    // directory is eight bytes, RVA then size, hence the +8 below.
    if (Read32(image, headers.directoryCount) < 2) return true;
    uint8_t directory[8];
    if (!ReadBytes(&image, headers.directories + 8, directory, sizeof directory)) {
        *reason = "the import table's entry lies outside the file";
        return false;
    }
    uint32_t rva = directory[0] | directory[1] << 8 | directory[2] << 16 | static_cast<uint32_t>(directory[3]) << 24;
    // Only the RVA is used; a zero one means the image imports nothing, giving an empty list.
    if (rva == 0) return true;
    uint32_t descriptor;
    if (!FileOffset(sections, rva, &descriptor)) {
        *reason = "the import table lies outside the file";
        return false;
    }
    // Twenty-byte descriptors up to an empty one; the name's address at 12.
    for (;; descriptor += 20) {
        // The test stays in range without adding to descriptor, which could wrap near 4 GiB.
        if (descriptor > image.size() || image.size() - descriptor < 20) {
            *reason = "the import table runs past the end of the file";
            return false;
        }
        uint32_t nameRva = Read32(image, descriptor + 12);
        // Only the name field is tested for the table's end.
        if (nameRva == 0) return true;
        uint32_t name;
        if (!FileOffset(sections, nameRva, &name)) {
            *reason = "an imported DLL's name lies outside the file";
            return false;
        }
        // Scans for the terminating zero over at most 260 characters; a longer name, or one that
        // reaches the end of the file, fails.
        size_t end = name;
        while (end < image.size() && image[end] != 0 && end - name < 260) end++;
        if (end == image.size() || image[end] != 0) {
            *reason = "an imported DLL's name is not ended";
            return false;
        }
        dlls->push_back(std::string(image.begin() + name, image.begin() + end));
        // The list is capped at 4096 names, beyond which the table is taken as having no end.
        if (dlls->size() > 4096) {
            *reason = "the import table has no end";
            return false;
        }
    }
}

bool IsProvidedDll(const std::string& name) {
    static const char* const kSystem[] = {
        "kernel32.dll", "user32.dll",   "gdi32.dll",    "advapi32.dll", "shell32.dll",  "ole32.dll",
        "oleaut32.dll", "comctl32.dll", "comdlg32.dll", "shlwapi.dll",  "version.dll",  "msvcrt.dll",
        "ws2_32.dll",   "wsock32.dll",  "winmm.dll",    "rpcrt4.dll",   "crypt32.dll",  "secur32.dll",
        "setupapi.dll", "userenv.dll",  "wininet.dll",  "winhttp.dll",  "imm32.dll",    "ntdll.dll",
        "uxtheme.dll",  "msimg32.dll",  "psapi.dll",    "dbghelp.dll",  "bcrypt.dll",   "iphlpapi.dll",
        "netapi32.dll", "wtsapi32.dll", "mpr.dll",      "winspool.drv", "cfgmgr32.dll", "dwmapi.dll",
        "wintrust.dll", "msi.dll",      "urlmon.dll",   "oledlg.dll",   "mscms.dll",    "powrprof.dll",
        "ucrtbase.dll", "gdiplus.dll",  "normaliz.dll", "sfc.dll",      "sfc_os.dll",   "rstrtmgr.dll",
        "setuplng.dll"};
    std::string lower = Lower(name);
    // Names starting with either prefix always count as provided; compare stops at the shorter
    // string, so a name shorter than the prefix fails the test.
    if (lower.compare(0, 11, "api-ms-win-") == 0 || lower.compare(0, 7, "ext-ms-") == 0) return true;
    for (const char* known : kSystem) {
        if (lower == known) return true;
    }
    return false;
}
