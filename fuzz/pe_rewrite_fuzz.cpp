// The tool's resource rewrite over arbitrary bytes, as it brands the
// bootstrap and the runtime programs: the resources are read, the version
// record, the manifest and (when the DOS header's unused byte 2 is odd) the
// icons are replaced, the section is rebuilt, and the result is read back.
// A rebuilt image must pass the section checks again and hold exactly the
// resources written; a second rebuild from what was read back must give the
// same bytes; a refused one must leave the image as it was.
#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "pe_resource.h"
#include "pe_resource_writer.h"

namespace {

const uint32_t kManifestType = 24;
const uint32_t kEnglish = 0x409;

// An .ico file of two small images.
std::vector<uint8_t> Icon() {
    std::vector<uint8_t> ico = {0, 0, 1, 0, 2, 0};
    const uint32_t sizes[] = {40, 24};
    uint32_t offset = 6 + 2 * 16;
    for (uint32_t size : sizes) {
        const uint8_t entry[16] = {16, 16, 0, 0, 1, 0, 32, 0, static_cast<uint8_t>(size), 0, 0, 0,
                                   static_cast<uint8_t>(offset), 0, 0, 0};
        ico.insert(ico.end(), entry, entry + 16);
        offset += size;
    }
    for (uint32_t size : sizes) ico.insert(ico.end(), size, static_cast<uint8_t>(size));
    return ico;
}

bool Less(const ResourceData& a, const ResourceData& b) {
    return std::tie(a.type, a.id, a.language) < std::tie(b.type, b.id, b.language);
}

bool Same(std::vector<ResourceData> a, std::vector<ResourceData> b) {
    std::sort(a.begin(), a.end(), Less);
    std::sort(b.begin(), b.end(), Less);
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        if (a[i].type != b[i].type || a[i].id != b[i].id || a[i].language != b[i].language || a[i].bytes != b[i].bytes)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> image(data, data + size);
    std::vector<ResourceData> resources;
    std::string reason;
    if (!ReadResources(image, &resources, &reason)) return 0;
    const bool icons = (image[2] & 1) != 0;  // ReadResources: an MZ header is there
    resources.erase(std::remove_if(resources.begin(), resources.end(),
                                   [&](const ResourceData& r) {
                                       return r.type == kVersionType || r.type == kManifestType ||
                                              (icons && (r.type == kIconType || r.type == kGroupIconType));
                                   }),
                    resources.end());
    ResourceData version{kVersionType, 1, kEnglish, {}};
    if (!MakeVersionRecord(VersionTexts{"Example Corp", "Example", "Example Setup", "1.2.3", "setup.exe"},
                           &version.bytes, &reason)) {
        __builtin_trap();
    }
    resources.push_back(version);
    const std::string manifest = "<assembly><requestedExecutionLevel level=\"asInvoker\"/></assembly>";
    resources.push_back(ResourceData{kManifestType, 1, kEnglish, std::vector<uint8_t>(manifest.begin(), manifest.end())});
    if (icons) {
        std::vector<ResourceData> made;
        if (!MakeIconResources(Icon(), 1, kEnglish, &made, &reason)) __builtin_trap();
        resources.insert(resources.end(), made.begin(), made.end());
    }

    std::vector<uint8_t> rebuilt = image;
    if (!WriteResources(&rebuilt, resources, &reason)) {
        if (rebuilt != image) __builtin_trap();  // refused: unchanged
        return 0;
    }
    PeHeaders headers;
    std::vector<PeSection> sections;
    if (!ReadPeSections(rebuilt, &headers, &sections, &reason)) __builtin_trap();
    std::vector<ResourceData> readBack;
    if (!ReadResources(rebuilt, &readBack, &reason)) __builtin_trap();
    if (!Same(readBack, resources)) __builtin_trap();
    std::vector<uint8_t> again = rebuilt;
    if (!WriteResources(&again, readBack, &reason) || again != rebuilt) __builtin_trap();
    return 0;
}
