// Rewriting a PE image's resources on any host: the .rsrc section is built
// anew from a list of resources, and the sections behind it (only .reloc
// may follow) move to make room. With it the packaging tool gives an
// installer the publisher's icon and version record. Needs no Windows API.
#ifndef TOOLS_PE_RESOURCE_WRITER_H
#define TOOLS_PE_RESOURCE_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

// One resource with a numeric type and id.
struct ResourceData {
    uint32_t type;
    uint32_t id;
    uint32_t language;
    std::vector<uint8_t> bytes;
};

constexpr uint32_t kIconType = 3;
constexpr uint32_t kGroupIconType = 14;
constexpr uint32_t kVersionType = 16;

// The resources of `image` with their bytes. False with `reason` when the
// image is no PE image, its resource tree is damaged, or it holds a named
// resource (which the writer cannot keep).
bool ReadResources(const std::vector<uint8_t>& image, std::vector<ResourceData>* resources, std::string* reason);

// Replaces the resource section of `image` by one holding `resources` (in
// any order; sorted here as the loader wants them), moves the sections
// behind it, updates the header's sizes, data directories and a non-zero
// checksum. False with `reason`, `image` unchanged, when the image is not
// one ReadPeSections accepts or not PE32, has no resource section of its
// own, a section other than .reloc behind it, sections out of address
// order, data of an earlier section behind the resources, data behind its
// last section (a package, a signature), or when the resources hold two
// with the same type, id and language, a name (a number with the top bit
// set), more than 65535 entries in one directory, or more than 1 GiB.
bool WriteResources(std::vector<uint8_t>* image, std::vector<ResourceData> resources, std::string* reason);

// The texts of a version record (VS_VERSIONINFO, language 0409, Unicode);
// an empty text is left out.
struct VersionTexts {
    std::string companyName;
    std::string productName;
    std::string fileDescription;
    std::string version;  // "1.2.3" or "1.2.3-beta1": FileVersion, ProductVersion; the numbers before any '-'
    std::string originalFilename;
};

// The version record's bytes. False with `reason` when a text is not UTF-8
// or the version not up to four numbers below 65536.
bool MakeVersionRecord(const VersionTexts& texts, std::vector<uint8_t>* record, std::string* reason);

// The icon resources (RT_ICON 1..n and RT_GROUP_ICON `group`) of an .ico
// file's bytes. False with `reason` when the bytes are not an icon file or
// an image lies outside them.
bool MakeIconResources(const std::vector<uint8_t>& ico, uint32_t group, uint32_t language,
                       std::vector<ResourceData>* resources, std::string* reason);

#endif
