// Writes a small seed corpus for the fuzz target with the library's own
// writers: both layouts, stored and zlib entries, an archive behind a
// program image, a piece marked continued, and a package that the package
// writer cut into volumes (each volume a seed of its own).
//
//   archive_fuzz_seeds DIRECTORY
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_writer.h"

namespace {

struct Item {
    const char* shortName;
    const char* longName;
    std::string content;
    uint16_t method;
    uint16_t flags;
};

// Adds the items to an archive opened for creation.
bool AddItems(PackageArchive* archive, const std::vector<Item>& items) {
    for (const Item& item : items) {
        ArchiveEntry model;
        memset(&model, 0, sizeof model);
        model.shortName = const_cast<char*>(item.shortName);
        model.longName = const_cast<char*>(item.longName);
        model.flags = item.flags;
        model.modifiedTime = 1000000000;
        model.attributes = 0x20;
        if (!AddArchiveEntry(archive, &model, item.method, item.content.data(), item.content.size())) return false;
    }
    return true;
}

bool WriteSeed(const std::string& path, uint32_t flags, const std::string& image, const std::vector<Item>& items) {
    if (!image.empty()) {
        FILE* f = fopen(path.c_str(), "wb");
        if (f == nullptr) return false;
        fwrite(image.data(), 1, image.size(), f);
        fclose(f);
        flags |= OPEN_APPEND;
    } else {
        flags |= OPEN_TRUNCATE;
    }
    PackageArchive* archive = OpenArchive(path.c_str(), flags, nullptr);
    if (archive == nullptr) return false;
    bool added = AddItems(archive, items);
    return CloseArchive(archive) == 1 && added;
}

// The items through the package writer, in volumes of `volumeSize` bytes,
// with `method` (METHOD_LZMA_BLOCK: in one solid block).
bool WriteVolumes(const std::string& path, uint32_t volumeSize, const std::vector<Item>& items,
                  uint16_t method = METHOD_ZLIB) {
    PackageWriterOptions options = {method, OPEN_DIRECTORY_LAYOUT, volumeSize, 1000000000, nullptr, 1, 0, nullptr};
    PackageWriter* writer = CreatePackageWriter(path.c_str(), &options);
    bool ok = writer != nullptr;
    for (const Item& item : items) {
        FILE* content = tmpfile();
        if (!ok || content == nullptr) {
            ok = false;
            break;
        }
        fwrite(item.content.data(), 1, item.content.size(), content);
        rewind(content);
        ArchiveFile source = {content, nullptr};
        ArchiveEntry model;
        memset(&model, 0, sizeof model);
        model.shortName = const_cast<char*>(item.shortName);
        model.longName = const_cast<char*>(item.longName);
        model.modifiedTime = 1000000000;
        model.attributes = 0x20;
        ok = AddPackageEntry(writer, &model, &source) == 1;
        fclose(content);
    }
    ok = ok && FinishPackageWriter(writer) == 1;
    ReleasePackageWriter(writer);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    std::string dir = argv[1];
    std::string text;
    for (int i = 0; i < 200; i++) text += "[Language]\r\n0409=English\r\n";
    const std::vector<Item> items = {
        {"SETUP.LNG", "", text.substr(0, 300), METHOD_STORED, 0},
        {"BOOT04~1.DLL", "C:\\Build\\BOOT0409.DLL", text, METHOD_ZLIB, ENTRY_HAS_EXTRA_WORD},
        {"EMPTY.TXT", "", "", METHOD_STORED, 0},
    };
    const std::vector<Item> continued = {{"PART.BIN", "", text.substr(0, 500), METHOD_ZLIB, ENTRY_CONTINUED}};
    bool ok = WriteSeed(dir + "/sequential.pkg", 0, "", items) &&
              WriteSeed(dir + "/directory.pkg", OPEN_DIRECTORY_LAYOUT, "", items) &&
              WriteSeed(dir + "/behind-image.exe", OPEN_DIRECTORY_LAYOUT, std::string(600, 'M'), items) &&
              WriteSeed(dir + "/continued.pkg", 0, "", continued) && WriteVolumes(dir + "/split.pkg", 300, items) &&
              WriteVolumes(dir + "/solid.pkg", 0, items, METHOD_LZMA_BLOCK);
    if (!ok) {
        fprintf(stderr, "%s: cannot write the seeds in %s\n", argv[0], dir.c_str());
        return 1;
    }
    return 0;
}
