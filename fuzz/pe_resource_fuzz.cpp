// The tool's PE resource reader over arbitrary bytes, as it reads the
// --bootstrap and --setup files given to it: the settings block is looked
// up, and where the bytes pass as an image, replaced; the import table of a
// --setup program is read.
#include <cstdint>
#include <string>
#include <vector>

#include "pe_imports.h"
#include "pe_resource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image(data, data + size);
    std::vector<ResourceBlock> blocks;
    std::string reason;
    std::vector<std::string> dlls;
    if (ReadPeImports(image, &dlls, &reason)) {
        for (const std::string& dll : dlls) IsProvidedDll(dll);
    }
    if (!FindResourceBlocks(image, kSettingsType, kSettingsId, &blocks, &reason)) return 0;
    for (const ResourceBlock& block : blocks) {
        // Every block found lies inside the file.
        if (block.fileOffset > image.size() || block.size > image.size() - block.fileOffset) __builtin_trap();
    }
    IsLibraryImage(image);
    PeChecksum(image);
    std::vector<uint8_t> settings(kSettingsSize, 'S');
    settings[0] = 'K', settings[1] = 'V', settings[2] = 'P', settings[3] = 'L', settings[4] = 'S';
    ReplaceSettingsBlock(&image, settings, &reason);
    if (image.size() != size) __builtin_trap();  // replaced in place, never resized
    return 0;
}
