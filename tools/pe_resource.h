// A bounds-checked walk of a PE image's resource directory, to find and
// overwrite the data of one resource in place. Works on the bytes of the file;
// needs no Windows API, so it runs in the Linux tree as well.
#ifndef TOOLS_PE_RESOURCE_H
#define TOOLS_PE_RESOURCE_H

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_locate_pe.h"
#include "bootstrap/settings_block.h"

// One entry of a PE image's section table.
struct PeSection {
    uint32_t header;  // file offset of the entry in the section table
    std::string name;
    uint32_t virtualSize;
    uint32_t virtualAddress;
    uint32_t rawSize;
    uint32_t rawOffset;
};

// The most sections an image may have here (the loaders of Windows XP and
// later take no more than 96).
constexpr uint32_t kMaxPeSections = 96;

// The headers and the section table of `image`, every offset and size in
// them checked against the file: the optional header holds the data
// directories it claims (at most 16 are looked at: `directoryCount` is
// capped), at most kMaxPeSections sections, the table inside the file, each
// section's data in the file behind the section table, no two sections'
// data or address ranges overlapping. A section without data (rawSize 0)
// has no file range. False with `reason` otherwise; `headers` and
// `sections` are then undefined.
bool ReadPeSections(const std::vector<uint8_t>& image, PeHeaders* headers, std::vector<PeSection>* sections,
                    std::string* reason);

// The data of one language version of a resource: where it lies in the file.
struct ResourceBlock {
    uint32_t fileOffset;
    uint32_t size;
    uint32_t language;
    uint32_t type = 0;  // as in the directory: a name has its top bit set
    uint32_t id = 0;
};

// Finds every language version of the resource (numeric `type`, numeric
// `id`). True with `blocks` filled (possibly empty when the image has no such
// resource); false with `reason` when the bytes are not a PE image or its
// resource directory leads outside the file or loops.
bool FindResourceBlocks(const std::vector<uint8_t>& image, uint16_t type, uint16_t id,
                        std::vector<ResourceBlock>* blocks, std::string* reason);

// Every resource of the image, in directory order. True with `blocks`
// filled; false with `reason` as for FindResourceBlocks, for any branch of
// the tree.
bool ListResources(const std::vector<uint8_t>& image, std::vector<ResourceBlock>* blocks, std::string* reason);

// True when the PE image is a library (IMAGE_FILE_DLL in its file header).
// `image` must be a PE image (FindResourceBlocks accepted it).
bool IsLibraryImage(const std::vector<uint8_t>& image);

// The PE checksum of `image`: its 16-bit little-endian words, the optional
// header's CheckSum field left out, summed with end-around carry, plus the
// file length. `image` must be a PE image (FindResourceBlocks accepted it).
uint32_t PeChecksum(const std::vector<uint8_t>& image);

// Renews the optional header's CheckSum after a change to `image`, unless
// it is 0 (the linker fills it; a stale one would only be wrong).
void RenewPeChecksum(std::vector<uint8_t>* image);

// Overwrites every version of the settings block with `settings`, which must
// be exactly kSettingsSize bytes beginning "KVPLS", and renews a non-zero PE
// checksum (the linker fills it; a stale one would only be wrong). False with `reason` when
// the image is not a PE image, has no settings block, a block of another size,
// or `settings` is not a settings block.
bool ReplaceSettingsBlock(std::vector<uint8_t>* image, const std::vector<uint8_t>& settings,
                          std::string* reason);

#endif
