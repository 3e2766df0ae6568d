// The package writer. Each entry is first encoded into a scratch file (one
// pass over the source gives its CRC, its size and its stored bytes), then its
// stored bytes are placed into volumes, cut where a volume is full.
#include "package_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include <zlib.h>

#include "archive/archive.h"
#include "exit_codes.h"

namespace {

constexpr size_t kChunk = 64 * 1024;

struct Encoded {
    uint32_t contentSize = 0;
    uint32_t dataCrc = 0;
    uint64_t storedSize = 0;
};

std::string LastComponent(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ErrnoText() { return strerror(errno); }

// Reads the source once: CRC and size of the content, its stored form into `scratch`.
int Encode(const PackItem& item, uint16_t method, FILE* scratch, Progress* progress, const std::string& label,
           Encoded* encoded, std::string* reason) {
    std::unique_ptr<FILE, int (*)(FILE*)> source(fopen(item.source.c_str(), "rb"), fclose);
    if (!source) {
        *reason = item.source + ": cannot open: " + ErrnoText();
        return EXIT_INPUT;
    }
    uint64_t total = 0;
    if (fseek(source.get(), 0, SEEK_END) == 0) {
        long end = ftell(source.get());
        total = end > 0 ? static_cast<uint64_t>(end) : 0;
        fseek(source.get(), 0, SEEK_SET);
    }
    rewind(scratch);
    z_stream stream{};
    if (method == METHOD_ZLIB && deflateInit(&stream, Z_BEST_COMPRESSION) != Z_OK) {
        *reason = "zlib cannot start a stream";
        return EXIT_INTERNAL;
    }
    std::unique_ptr<unsigned char[]> in(new unsigned char[kChunk]);
    std::unique_ptr<unsigned char[]> out(new unsigned char[kChunk]);
    uint64_t content = 0;
    uint64_t stored = 0;
    uLong crc = 0xFFFFFFFFu;  // the format's CRC: crc32 from all ones, complemented at the end
    int result = EXIT_OK;
    for (bool done = false; !done && result == EXIT_OK;) {
        size_t got = fread(in.get(), 1, kChunk, source.get());
        if (ferror(source.get())) {
            *reason = item.source + ": read error: " + ErrnoText();
            result = EXIT_INPUT;
            break;
        }
        done = got < kChunk;
        content += got;
        if (content > 0xFFFFFFFFu) {
            *reason = item.source + ": larger than 4 GiB, which the format cannot hold";
            result = EXIT_INPUT;
            break;
        }
        crc = crc32(crc, in.get(), static_cast<uInt>(got));
        if (method == METHOD_STORED) {
            if (fwrite(in.get(), 1, got, scratch) != got) {
                *reason = "cannot write the scratch file: " + ErrnoText();
                result = EXIT_OUTPUT;
            }
            stored += got;
        } else {
            stream.next_in = in.get();
            stream.avail_in = static_cast<uInt>(got);
            int flush = done ? Z_FINISH : Z_NO_FLUSH;
            do {
                stream.next_out = out.get();
                stream.avail_out = kChunk;
                deflate(&stream, flush);
                size_t have = kChunk - stream.avail_out;
                if (fwrite(out.get(), 1, have, scratch) != have) {
                    *reason = "cannot write the scratch file: " + ErrnoText();
                    result = EXIT_OUTPUT;
                    break;
                }
                stored += have;
            } while (stream.avail_out == 0);
        }
        if (progress != nullptr) progress->Update(label, content, total);
    }
    if (method == METHOD_ZLIB) deflateEnd(&stream);
    if (result != EXIT_OK) return result;
    if (fflush(scratch) != 0) {
        *reason = "cannot write the scratch file: " + ErrnoText();
        return EXIT_OUTPUT;
    }
    encoded->contentSize = static_cast<uint32_t>(content);
    encoded->dataCrc = ~static_cast<uint32_t>(crc);
    encoded->storedSize = stored;
    rewind(scratch);
    return EXIT_OK;
}

// One volume being written.
class Volume {
public:
    Volume(const std::string& path, unsigned number, const WriteOptions& options)
        : path_(path), number_(number), options_(options) {}
    ~Volume() {
        if (archive_ != nullptr) Abandon();
    }

    const std::string& path() const { return path_; }
    unsigned records() const { return records_; }

    int Open(std::string* reason) {
        uint32_t flags = OPEN_TRUNCATE | (options_.sequential ? 0 : OPEN_DIRECTORY_LAYOUT);
        archive_ = OpenArchive(path_.c_str(), flags, nullptr);
        if (archive_ == nullptr) {
            *reason = path_ + ": cannot create the package (error " + std::to_string(GetArchiveError()) + ")";
            return EXIT_OUTPUT;
        }
        // The library stamps "now"; a reproducible package carries the given time.
        archive_->header.volumeNumber = static_cast<uint16_t>(number_);
        archive_->header.createdTime = options_.now;
        archive_->header.modifiedTime = options_.now;
        archive_->openTime = options_.now;
        RewriteArchiveHeader(archive_);
        if (options_.sequential) {
            // The new archive's EndRecord is rewritten after the last entry.
            SeekArchiveFile(archive_->file, static_cast<long>(archive_->entries->recordPosition), 0);
        }
        position_ = static_cast<uint64_t>(TellArchiveFile(archive_->file));
        return EXIT_OK;
    }

    uint32_t RecordSize(const PackItem& item) const {
        return kEntryFixedSize + static_cast<uint32_t>(item.shortName.size() + item.longName.size()) +
               (options_.sequential ? 0 : 4);
    }

    // Data bytes that a new record of `recordSize` leaves room for; negative
    // when even the record does not fit.
    int64_t Room(uint64_t limit, uint32_t recordSize) const {
        return static_cast<int64_t>(limit) -
               static_cast<int64_t>(position_ + directoryBytes_ + recordSize + kEndRecordSize);
    }

    int WritePiece(const PackItem& item, const Encoded& encoded, uint32_t pieceSize, bool continued, FILE* data,
                   std::string* reason) {
        ArchiveEntry* node = static_cast<ArchiveEntry*>(calloc(1, sizeof(ArchiveEntry)));
        if (node == nullptr) return NoMemory(reason);
        memcpy(node->magic, kArchiveMagic, 4);
        node->recordCode = ENTRY_RECORD_CODE;
        node->stampA = STAMP_A;
        node->stampB = STAMP_B;
        node->stampC = STAMP_C;
        node->flags = continued ? ENTRY_CONTINUED : 0;
        node->method = options_.method;
        node->stampE = STAMP_E;
        node->modifiedTime = item.modifiedTime;
        node->storedSize = pieceSize;
        node->contentSize = encoded.contentSize;
        node->dataCrc = encoded.dataCrc;
        node->attributes = item.attributes;
        node->shortName = strdup(item.shortName.c_str());
        node->longName = strdup(item.longName.c_str());
        node->dataPosition = static_cast<uint32_t>(position_);
        pending_.push_back(node);
        if (node->shortName == nullptr || node->longName == nullptr) return NoMemory(reason);
        if (options_.sequential) {
            if (!WriteEntryRecord(node, archive_)) return WriteFailed(reason);
            node->dataPosition = static_cast<uint32_t>(TellArchiveFile(archive_->file));
        } else {
            directoryBytes_ += RecordSize(item);
        }
        std::unique_ptr<unsigned char[]> buffer(new unsigned char[kChunk]);
        for (uint32_t left = pieceSize; left > 0;) {
            size_t n = left < kChunk ? left : kChunk;
            if (fread(buffer.get(), 1, n, data) != n) {
                *reason = "cannot read the scratch file back: " + ErrnoText();
                return EXIT_OUTPUT;
            }
            if (WriteItems(buffer.get(), 1, n, archive_->file) != n) return WriteFailed(reason);
            left -= static_cast<uint32_t>(n);
        }
        position_ = static_cast<uint64_t>(TellArchiveFile(archive_->file));
        records_++;
        return EXIT_OK;
    }

    // Writes the directory (or the EndRecord) and closes the file.
    int Close(std::string* reason) {
        ArchiveEntry* end = archive_->entries;
        if (options_.sequential) {
            WriteEntryRecord(end, archive_);
        } else {
            // The library writes the directory at close: the pieces' records, then the EndRecord.
            archive_->header.directoryOffset = static_cast<uint32_t>(position_) - archive_->baseOffset;
            ArchiveEntry** link = &archive_->entries;
            for (ArchiveEntry* node : pending_) {
                *link = node;
                link = &node->next;
            }
            *link = end;
            pending_.clear();
        }
        bool flushed = FlushArchiveFile(archive_->file) == 0 && !ferror(archive_->file->stream);
        CloseArchive(archive_);
        archive_ = nullptr;
        FreePending();
        if (!flushed) {
            *reason = path_ + ": write error: " + ErrnoText();
            return EXIT_OUTPUT;
        }
        return EXIT_OK;
    }

    void Abandon() {
        if (!options_.sequential) archive_->state &= ~ARCHIVE_WRITE_DIRECTORY;
        CloseArchive(archive_);
        archive_ = nullptr;
        FreePending();
    }

private:
    int NoMemory(std::string* reason) {
        *reason = "out of memory";
        return EXIT_INTERNAL;
    }
    int WriteFailed(std::string* reason) {
        *reason = path_ + ": write error: " + ErrnoText();
        return EXIT_OUTPUT;
    }
    void FreePending() {
        for (ArchiveEntry* node : pending_) {
            free(node->shortName);
            free(node->longName);
            free(node);
        }
        pending_.clear();
    }

    std::string path_;
    unsigned number_;
    WriteOptions options_;
    PackageArchive* archive_ = nullptr;
    std::vector<ArchiveEntry*> pending_;  // records not yet owned by the archive
    uint64_t position_ = 0;
    uint64_t directoryBytes_ = 0;
    unsigned records_ = 0;
};

// Reopens every volume and counts its records: catches what the library's
// writers do not report (a failed field write shows as a damaged record).
int Verify(const std::vector<std::string>& volumes, const std::vector<unsigned>& records, std::string* reason) {
    for (size_t i = 0; i < volumes.size(); i++) {
        PackageArchive* archive = OpenArchive(volumes[i].c_str(), OPEN_NEVER_CREATE | OPEN_READ_ONLY, nullptr);
        if (archive == nullptr) {
            *reason = volumes[i] + ": the written package does not read back (error " +
                      std::to_string(GetArchiveError()) + ")";
            return EXIT_OUTPUT;
        }
        unsigned count = 0;
        for (ArchiveEntry* node = archive->entries; node != nullptr && node->recordCode != 0; node = node->next) count++;
        CloseArchive(archive);
        if (count != records[i]) {
            *reason = volumes[i] + ": the written package does not read back completely";
            return EXIT_OUTPUT;
        }
    }
    return EXIT_OK;
}

}  // namespace

std::string ArchiveFileName(const std::string& path) {
    return LastComponent(path).find('.') == std::string::npos ? path + ".DUV" : path;
}

std::string VolumeFileName(const std::string& path, unsigned number) {
    std::string first = ArchiveFileName(path);
    if (number <= 1) return first;
    std::string stem = first.substr(0, first.size() - LastComponent(first).size() +
                                           LastComponent(first).rfind('.'));
    return stem + "_" + std::to_string(number) + ".DUV";
}

int WritePackage(const std::string& path, const std::vector<PackItem>& items, const WriteOptions& options,
                 Progress* progress, std::vector<std::string>* volumes, std::string* reason) {
    volumes->clear();
    bool split = options.volumeSize != 0;
    uint64_t limit = split && options.volumeSize < kMaxVolumeSize ? options.volumeSize : kMaxVolumeSize;
    std::string scratchPath = ArchiveFileName(path) + ".tmp";
    std::error_code folderError;
    std::filesystem::path folder = std::filesystem::path(scratchPath).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, folderError);
    std::unique_ptr<FILE, int (*)(FILE*)> scratch(fopen(scratchPath.c_str(), "w+b"), fclose);
    if (!scratch) {
        *reason = scratchPath + ": cannot create a scratch file: " + ErrnoText();
        return EXIT_OUTPUT;
    }
    std::vector<unsigned> records;
    std::unique_ptr<Volume> volume(new Volume(VolumeFileName(path, 1), 1, options));
    int result = volume->Open(reason);
    for (size_t i = 0; i < items.size() && result == EXIT_OK; i++) {
        const PackItem& item = items[i];
        Encoded encoded;
        std::string label = "[" + std::to_string(i + 1) + "/" + std::to_string(items.size()) + "] " + item.longName;
        result = Encode(item, options.method, scratch.get(), progress, label, &encoded, reason);
        uint64_t remaining = encoded.storedSize;
        bool placed = false;
        while (result == EXIT_OK && !placed) {
            int64_t room = volume->Room(limit, volume->RecordSize(item));
            bool fits = remaining == 0 ? room >= 0 : room >= 1;
            if (fits) {
                uint32_t piece = static_cast<uint32_t>(remaining < static_cast<uint64_t>(room) ? remaining : room);
                result = volume->WritePiece(item, encoded, piece, piece < remaining, scratch.get(), reason);
                remaining -= piece;
                placed = remaining == 0;
            } else if (!split) {
                *reason = item.source + ": the package would exceed 2 GiB; cut it into volumes with --split";
                result = EXIT_USAGE;
            } else if (volume->records() == 0) {
                *reason = "the volume size " + std::to_string(limit) + " is too small for the entry " + item.longName;
                result = EXIT_USAGE;
            } else if (volumes->size() + 2 > 0xFFFF) {
                *reason = "more than 65535 volumes";
                result = EXIT_USAGE;
            } else {
                volumes->push_back(volume->path());
                records.push_back(volume->records());
                result = volume->Close(reason);
                unsigned next = static_cast<unsigned>(volumes->size() + 1);
                volume.reset(new Volume(VolumeFileName(path, next), next, options));
                if (result == EXIT_OK) result = volume->Open(reason);
            }
        }
    }
    if (result == EXIT_OK) {
        volumes->push_back(volume->path());
        records.push_back(volume->records());
        result = volume->Close(reason);
    }
    volume.reset();
    scratch.reset();
    remove(scratchPath.c_str());
    if (result == EXIT_OK) result = Verify(*volumes, records, reason);
    if (result != EXIT_OK) {
        for (const std::string& written : *volumes) remove(written.c_str());
        remove(VolumeFileName(path, static_cast<unsigned>(volumes->size() + 1)).c_str());
        volumes->clear();
        return result;
    }
    if (progress != nullptr) progress->Finish();
    // Volumes of an earlier, longer package would be followed as if they belonged to this one.
    for (unsigned n = static_cast<unsigned>(volumes->size()) + 1;; n++) {
        std::string stale = VolumeFileName(path, n);
        FILE* probe = fopen(stale.c_str(), "rb");
        if (probe == nullptr) break;
        fclose(probe);
        remove(stale.c_str());
    }
    return EXIT_OK;
}
