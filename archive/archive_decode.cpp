// The two entry decoders (stored copy and zlib stream) and their context.
// The inflate state lives in the PackageArchive so that it survives the
// closing and reopening of volumes between two calls for one entry.
#include <cstdlib>
#include <cstring>
#include <zlib.h>

#include "archive/archive.h"
#include "archive_internal.h"
#ifdef QST_ARCHIVE_BLOCKS
#include "archive/archive_block.h"
#endif

namespace {

constexpr size_t kStoredChunk = 256;
constexpr uInt kInflateBuffer = 2048;
constexpr uint32_t kReportEvery = 16;

// Through the call's own callback when the extraction brought one, else the archive's.
int32_t Report(const DecodeContext* context, uint32_t done, int32_t finished) {
    ProgressRecord record = {context->totalSize, done, finished};
    if (context->callCallback != nullptr) return context->callCallback(context->callContext, ARCHIVE_PROGRESS, &record);
    PackageArchive* archive = context->archive;
    return archive->callback(ARCHIVE_PROGRESS, &record, archive->callbackValue);
}

// Keeps the last four bytes handed to the inflater before its input buffer
// is filled again: the stream's trailer may begin among them.
void RememberInput(PackageArchive* archive, const unsigned char* bytes, size_t length) {
    for (size_t i = length > 4 ? length - 4 : 0; i < length; i++) {
        if (archive->earlierInputCount == 4) {
            memmove(archive->earlierInput, archive->earlierInput + 1, 3);
            archive->earlierInput[3] = bytes[i];
        } else {
            archive->earlierInput[archive->earlierInputCount++] = bytes[i];
        }
    }
}

// The stream's Adler-32 trailer (big-endian): when the inflater reports the
// end of the stream, the last four bytes it took, ending at next_in.
bool StreamTrailer(const PackageArchive* archive, uint32_t* trailer) {
    unsigned char last[8];
    size_t count = archive->earlierInputCount;
    memcpy(last, archive->earlierInput, count);
    size_t used = static_cast<size_t>(archive->inflater.next_in - archive->inBuffer);
    size_t take = used > 4 ? 4 : used;
    memcpy(last + count, archive->inflater.next_in - take, take);
    count += take;
    if (count < 4) return false;
    const unsigned char* t = last + count - 4;
    *trailer = static_cast<uint32_t>(t[0]) << 24 | static_cast<uint32_t>(t[1]) << 16 |
               static_cast<uint32_t>(t[2]) << 8 | t[3];
    return true;
}

bool Continued(const DecodeContext* context) {
    return context->entry != nullptr && (context->entry->flags & ENTRY_CONTINUED) != 0;
}

uint32_t WrongSize(DecodeContext* context) {
    context->error = ARCHIVE_CONTENT_CRC;
    return CONTENT_SIZE_WRONG;
}

}  // namespace

void EndInflater(PackageArchive* archive) {
    if (archive->state & ARCHIVE_INFLATING) {
        inflateEnd(&archive->inflater);
        archive->state &= ~ARCHIVE_INFLATING;
    }
    free(archive->inBuffer);
    free(archive->outBuffer);
    archive->inBuffer = nullptr;
    archive->outBuffer = nullptr;
}

DecodeContext* NewDecodeContext() {
    DecodeContext* context = static_cast<DecodeContext*>(ArchiveAllocateZeroed(sizeof(DecodeContext)));
    if (context != nullptr) context->tag = DECODE_CONTEXT_TAG;
    return context;
}

uint32_t FreeDecodeContext(DecodeContext* context) {
    if (context == nullptr || context->tag != DECODE_CONTEXT_TAG) return ARCHIVE_INVALID_OBJECT;
    context->tag = 0;
    free(context);
    return ARCHIVE_OK;
}

DecodeContext* CreateDecodeContext() {
    DecodeContext* context = NewDecodeContext();
    SetArchiveError(context != nullptr ? ARCHIVE_OK : ARCHIVE_NO_MEMORY);
    return context;
}

int ReleaseDecodeContext(DecodeContext* context) {
    uint32_t code = FreeDecodeContext(context);
    SetArchiveError(code);
    return code == ARCHIVE_OK ? 1 : 0;
}

uint32_t DecodeStored(ArchiveFile* input, ArchiveFile* output, DecodeContext* context) {
    uint32_t remaining = context->pieceSize;
    uint32_t count = 0;
    uint32_t chunks = 0;
    uint32_t crc = context->runningCrc;
    const uint32_t before = context->producedBytes;
    if (before > context->totalSize || remaining > context->totalSize - before) return WrongSize(context);
    unsigned char buffer[kStoredChunk];
    while (remaining > 0) {
        size_t n = remaining < kStoredChunk ? remaining : kStoredChunk;
        if (ReadItems(buffer, 1, n, input) != n) {
            ABANDON_ENTRY(context, ARCHIVE_READ_FAILED);
        }
        if (WriteItems(buffer, 1, n, output) != n) {
            ABANDON_ENTRY(context, ARCHIVE_WRITE_FAILED);
        }
        count += static_cast<uint32_t>(n);
        crc = UpdateCrc(crc, buffer, n);
        if (chunks % kReportEvery == 0 &&
            Report(context, before + count, 0) == ARCHIVE_CANCEL) {
            ABANDON_ENTRY(context, ARCHIVE_ABORTED);
        }
        chunks++;
        remaining -= static_cast<uint32_t>(n);
    }
    Report(context, before + count, 1);
    context->runningCrc = crc;
    context->producedBytes = count;
    if (before + count == context->totalSize) return 1;
    // Less than the content, and nothing marked to follow: the record lies.
    return Continued(context) ? VOLUME_CONTINUES : WrongSize(context);
}

namespace {

// Starts the archive's inflater for a new stream, with its buffers:
// Z_OK, or zlib's result when it cannot start (nothing then kept).
int StartInflater(PackageArchive* archive) {
    z_stream* stream = &archive->inflater;
    memset(stream, 0, sizeof *stream);
    stream->zalloc = Z_NULL;
    stream->zfree = Z_NULL;
    stream->opaque = Z_NULL;
    archive->inBuffer = static_cast<unsigned char*>(ArchiveAllocate(kInflateBuffer));
    archive->outBuffer = static_cast<unsigned char*>(ArchiveAllocate(kInflateBuffer));
    int init = (archive->inBuffer != nullptr && archive->outBuffer != nullptr) ? inflateInit(stream)
                                                                               : Z_MEM_ERROR;
    if (init != Z_OK) {
        EndInflater(archive);
        return init;
    }
    // zlib checks the stream's header; its Adler-32 this decoder checks,
    // with a faster sum, at the same point zlib would.
    inflateValidate(stream, 0);
    archive->streamCheck = 1;
    archive->earlierInputCount = 0;
    stream->next_in = archive->inBuffer;
    stream->avail_in = 0;
    stream->next_out = archive->outBuffer;
    stream->avail_out = kInflateBuffer;
    archive->state |= ARCHIVE_INFLATING;
    return Z_OK;
}

}  // namespace

uint32_t DecodeDeflate(ArchiveFile* input, ArchiveFile* output, DecodeContext* context) {
    PackageArchive* archive = context->archive;
    z_stream* stream = &archive->inflater;
    if (!(archive->state & ARCHIVE_INFLATING)) {
        int init = StartInflater(archive);
        if (init != Z_OK) return static_cast<uint32_t>(init);
    }

    uint32_t consumed = 0;
    uint32_t produced = 0;
    bool continues = false;
    uint32_t crc = context->runningCrc;
    const uint32_t before = context->producedBytes;
    const bool pieceContinued = Continued(context);
    if (before > context->totalSize) {
        EndInflater(archive);
        return WrongSize(context);
    }
    int result = Z_OK;
    for (;;) {
        if (stream->avail_in == 0) {
            if (continues) break;
            uint32_t left = context->pieceSize - consumed;
            uInt n = left < kInflateBuffer ? static_cast<uInt>(left) : kInflateBuffer;
            RememberInput(archive, archive->inBuffer, static_cast<size_t>(stream->next_in - archive->inBuffer));
            if (ReadItems(archive->inBuffer, 1, n, input) != n) {
                EndInflater(archive);
                ABANDON_ENTRY(context, ARCHIVE_READ_FAILED);
            }
            stream->next_in = archive->inBuffer;
            stream->avail_in = n;
            consumed += n;
            if (consumed >= context->pieceSize && pieceContinued) continues = true;
        }
        result = inflate(stream, Z_NO_FLUSH);
        bool waitsForNextPiece = result == Z_BUF_ERROR && continues && stream->avail_in == 0;
        if (result != Z_OK && result != Z_STREAM_END && !waitsForNextPiece) {
            // A damaged stream, a failed check, or a stream that wants input
            // after its data is used up: repeating would make no progress.
            EndInflater(archive);
            ABANDON_ENTRY(context, ARCHIVE_ABORTED);
        }
        if (continues && result == Z_STREAM_END) continues = false;
        if (stream->avail_out == 0 || result == Z_STREAM_END) {
            size_t length = kInflateBuffer - stream->avail_out;
            uint32_t check = UpdateAdler(archive->streamCheck, archive->outBuffer, length);
            uint32_t trailer = 0;
            if (result == Z_STREAM_END && (!StreamTrailer(archive, &trailer) || trailer != check)) {
                // A failed check, as zlib would report it: nothing more written.
                EndInflater(archive);
                ABANDON_ENTRY(context, ARCHIVE_ABORTED);
            }
            archive->streamCheck = check;
            if (length > context->totalSize - before - produced) {
                // Content past its declared size: stop before writing it.
                EndInflater(archive);
                return WrongSize(context);
            }
            if (WriteItems(archive->outBuffer, 1, length, output) != length) {
                EndInflater(archive);
                ABANDON_ENTRY(context, ARCHIVE_WRITE_FAILED);
            }
            crc = UpdateCrc(crc, archive->outBuffer, length);
            produced += static_cast<uint32_t>(length);
            stream->next_out = archive->outBuffer;
            stream->avail_out = kInflateBuffer;
        }
        if (Report(context, before + produced, 0) == ARCHIVE_CANCEL) {
            EndInflater(archive);
            ABANDON_ENTRY(context, ARCHIVE_ABORTED);
        }
        if (result == Z_STREAM_END) {
            EndInflater(archive);
            break;
        }
    }
    Report(context, before + produced, 1);
    context->runningCrc = crc;
    context->producedBytes = produced;
    if (continues) return VOLUME_CONTINUES;
    EndInflater(archive);
    return before + produced == context->totalSize ? 1 : WrongSize(context);
}

#ifdef QST_ARCHIVE_BLOCKS
namespace {

struct BlockEntryOutput {
    DecodeContext* context;
    ArchiveFile* output;
    uint32_t written;
    bool writeFailed;
    bool cancelled;
};

int WriteBlockBytes(void* context, size_t, const uint8_t* bytes, size_t length) {
    BlockEntryOutput* out = static_cast<BlockEntryOutput*>(context);
    if (WriteItems(bytes, 1, length, out->output) != length) {
        out->writeFailed = true;
        return 1;
    }
    out->written += static_cast<uint32_t>(length);
    if (Report(out->context, out->written, 0) == ARCHIVE_CANCEL) {
        out->cancelled = true;
        return 1;
    }
    return 0;
}

}  // namespace

uint32_t DecodeBlockEntry(ArchiveFile* input, ArchiveFile* output, DecodeContext* context) {
    const ArchiveEntry* entry = context->entry;
    // A block never spans volumes: a piece of one is outside the format.
    if (entry == nullptr || (entry->flags & ENTRY_CONTINUED) != 0) return ARCHIVE_RECORD_CRC;
    BlockEntry wanted = {entry->extraWord, entry->contentSize, entry->dataCrc};
    if ((entry->flags & ENTRY_HAS_EXTRA_WORD) == 0) return ARCHIVE_RECORD_CRC;
    BlockEntryOutput out = {context, output, 0, false, false};
    BlockInput in = ArchiveFileBlockInput(input);
    BlockSink sink = {WriteBlockBytes, nullptr, &out};
    uint32_t result = DecodeBlock(&in, entry->storedSize, &wanted, 1, false, &sink);
    if (out.writeFailed) return ARCHIVE_WRITE_FAILED;
    if (out.cancelled) return ARCHIVE_ABORTED;
    if (result != 0) return result;
    Report(context, out.written, 1);
    // DecodeBlock checked the CRC: the caller's check sees the entry's own.
    context->runningCrc = ~entry->dataCrc;
    context->producedBytes = out.written;
    return ARCHIVE_OK;
}
#endif
