// Writes a small seed corpus for the fuzz target with the library's own
// create, record and close operations: both layouts, stored and zlib
// entries, an archive behind a program image, and a piece marked continued.
//
//   archive_fuzz_seeds DIRECTORY
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <zlib.h>

#include "archive/archive.h"

namespace {

struct Item {
    const char* shortName;
    const char* longName;
    std::string content;
    uint16_t method;
    uint16_t flags;
};

std::string Deflate(const std::string& content) {
    uLongf length = compressBound(static_cast<uLong>(content.size()));
    std::string out(length, '\0');
    compress2(reinterpret_cast<Bytef*>(&out[0]), &length, reinterpret_cast<const Bytef*>(content.data()),
              static_cast<uLong>(content.size()), Z_BEST_COMPRESSION);
    out.resize(length);
    return out;
}

// Adds one entry to an archive opened for creation: data at the current
// end, the node before the EndRecord node. Sequential archives get their
// record before the data and a new EndRecord after it.
void AddEntry(PackageArchive* archive, const Item& item) {
    std::string stored = item.method == METHOD_ZLIB ? Deflate(item.content) : item.content;
    ArchiveEntry* end = archive->entries;
    ArchiveEntry* node = static_cast<ArchiveEntry*>(calloc(1, sizeof(ArchiveEntry)));
    node->recordCode = ENTRY_RECORD_CODE;
    node->stampA = STAMP_A;
    node->stampB = STAMP_B;
    node->stampC = STAMP_C;
    node->flags = item.flags;
    node->method = item.method;
    node->modifiedTime = 1000000000;
    node->storedSize = static_cast<uint32_t>(stored.size());
    node->contentSize = static_cast<uint32_t>(item.content.size());
    node->dataCrc = ArchiveCrc(item.content.data(), item.content.size());
    node->attributes = 0x20;
    node->shortName = strdup(item.shortName);
    node->longName = strdup(item.longName);
    bool directory = (archive->header.flags & HEADER_DIRECTORY_LAYOUT) != 0;
    long at = static_cast<long>(archive->baseOffset + archive->header.directoryOffset);
    SeekArchiveFile(archive->file, at, 0);
    if (!directory) WriteEntryRecord(node, archive);
    node->dataPosition = static_cast<uint32_t>(TellArchiveFile(archive->file));
    WriteItems(stored.data(), 1, stored.size(), archive->file);
    archive->header.directoryOffset = static_cast<uint32_t>(TellArchiveFile(archive->file)) - archive->baseOffset;
    if (!directory) WriteEntryRecord(end, archive);
    // Keep directory order: the new node goes before the EndRecord's.
    ArchiveEntry** link = &archive->entries;
    while ((*link)->recordCode != END_RECORD_CODE) link = &(*link)->next;
    node->next = *link;
    *link = node;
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
    for (const Item& item : items) AddEntry(archive, item);
    return CloseArchive(archive) == 1;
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
              WriteSeed(dir + "/continued.pkg", 0, "", continued);
    if (!ok) {
        fprintf(stderr, "%s: cannot write the seeds in %s\n", argv[0], dir.c_str());
        return 1;
    }
    return 0;
}
