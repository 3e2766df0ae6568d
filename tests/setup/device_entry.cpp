// An installer no packaging tool makes, for the setup program's test:
//   device_entry INSTALLER OUTPUT NAME
// writes OUTPUT, the same bootstrap with every entry of INSTALLER's package
// and one more entry named NAME ("C:\Program Files\Example\logs\COM1.log"),
// a name qstpack refuses to store because no file can have it.
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_file.h"
#include "archive/archive_writer.h"

namespace {

// Sizes the buffer to to - from, seeks to from and reads exactly that many bytes; an empty range
// succeeds after the seek without reading, e.g. a package with baseOffset 0 gives an empty
// bootstrap.
bool ReadBytes(FILE* file, long from, long to, std::vector<char>* bytes) {
    bytes->resize(static_cast<size_t>(to - from));
    return fseek(file, from, SEEK_SET) == 0 &&
           (bytes->empty() || fread(bytes->data(), 1, bytes->size(), file) == bytes->size());
}

// Prints what failed with the archive library's last error code and returns 1 as the exit status;
// the usage message goes through here too.
int Fail(const char* what) {
    fprintf(stderr, "device_entry: %s (error %u)\n", what, GetArchiveError());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return Fail("usage: device_entry INSTALLER OUTPUT NAME");
    PackageArchive* source = OpenArchive(argv[1], OPEN_NEVER_CREATE | OPEN_READ_ONLY, nullptr);
    // The directory must be read before FirstEntry can walk the entries.
    if (source == nullptr || !LocateArchive(source, 0) || !ReadDirectory(source)) return Fail("cannot read the installer");
    std::vector<char> bootstrap;
    // The bootstrap is every byte before baseOffset; it becomes the writer's prefix so the output
    // starts the same way.
    if (!ReadBytes(source->file->stream, 0, static_cast<long>(source->baseOffset), &bootstrap)) {
        return Fail("cannot read the bootstrap");
    }
    PackageWriterOptions options = {METHOD_ZLIB, OPEN_DIRECTORY_LAYOUT, 0, static_cast<uint32_t>(time(nullptr)),
                                    nullptr, 1, 0, nullptr};
    PackageWriter* writer = CreatePackageWriter(argv[2], &options);
    if (writer == nullptr || !SetPackageWriterPrefix(writer, bootstrap.data(), bootstrap.size())) {
        return Fail("cannot start the output");
    }
    // One scratch file, OUTPUT.entry, is reused for every entry ("w+b" truncates it each time) and
    // removed after the loop.
    std::string scratch = std::string(argv[2]) + ".entry";
    for (ArchiveEntry* entry = FirstEntry(source); entry != nullptr; entry = NextEntry(entry)) {
        FILE* stream = fopen(scratch.c_str(), "w+b");
        ArchiveFile target = {stream, nullptr};
        std::vector<char> content;
        // Each entry is extracted into the scratch file, then read back whole: seeking to the end
        // lets ftell give its size.
        if (stream == nullptr || ExtractEntryWith(source, entry, &target, nullptr, nullptr) != ARCHIVE_OK ||
            fseek(stream, 0, SEEK_END) != 0 || !ReadBytes(stream, 0, ftell(stream), &content)) {
            return Fail("cannot read an entry");
        }
        fclose(stream);
        // Only names, time and attributes are carried over; every other field starts zeroed.
        ArchiveEntry model = {};
        model.shortName = entry->shortName;
        model.longName = entry->longName;
        model.modifiedTime = entry->modifiedTime;
        model.attributes = entry->attributes;
        if (!AddPackageEntryBytes(writer, &model, content.data(), content.size())) return Fail("cannot add an entry");
    }
    remove(scratch.c_str());
    ArchiveEntry device = {};
    device.shortName = argv[3];
    device.longName = const_cast<char*>("");
    device.modifiedTime = static_cast<uint32_t>(time(nullptr));
    device.attributes = 0x20;
    // The extra entry goes after all copied ones, with five bytes of content, before the package
    // is finished.
    if (!AddPackageEntryBytes(writer, &device, "log\r\n", 5) || !FinishPackageWriter(writer)) {
        return Fail("cannot write the output");
    }
    ReleasePackageWriter(writer);
    CloseArchive(source);
    return 0;
}
