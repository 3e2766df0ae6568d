// The LZMA SDK's encoder behind archive_lzma.h's LzmaEncodeParts, apart from
// the decoder (archive_lzma.cpp) so that a program that only reads links
// none of it. Single-threaded encoder (_7ZIP_ST): blocks are encoded in
// parallel instead, and one thread per stream keeps the bytes deterministic.
#include "archive_lzma.h"

#include <cstring>
#include <new>

#include "LzmaEnc.h"

// The SDK's allocator over malloc, defined in archive_lzma.cpp.
extern ISzAlloc lzmaAllocator;

namespace {

// The parts, read in order as one stream. The struct's first member is the
// SDK's interface, as its callbacks expect.
struct PartsInput {
    ISeqInStream stream;
    const LzmaPart* parts;
    size_t count;
    size_t part;
    size_t position;
};

SRes ReadParts(void* p, void* buffer, size_t* size) {
    PartsInput* input = static_cast<PartsInput*>(p);
    size_t room = *size;
    size_t given = 0;
    while (room > 0 && input->part < input->count) {
        const LzmaPart& part = input->parts[input->part];
        size_t n = part.length - input->position;
        if (n > room) n = room;
        if (n > 0) memcpy(static_cast<uint8_t*>(buffer) + given, static_cast<const uint8_t*>(part.bytes) + input->position, n);
        given += n;
        room -= n;
        input->position += n;
        if (input->position == part.length) {
            input->part++;
            input->position = 0;
        }
    }
    *size = given;
    return SZ_OK;
}

struct VectorOutput {
    ISeqOutStream stream;
    std::vector<uint8_t>* bytes;
};

size_t WriteVector(void* p, const void* buffer, size_t size) {
    VectorOutput* output = static_cast<VectorOutput*>(p);
    try {
        const uint8_t* b = static_cast<const uint8_t*>(buffer);
        output->bytes->insert(output->bytes->end(), b, b + size);
    } catch (const std::bad_alloc&) {
        return 0;  // the encoder ends with SZ_ERROR_WRITE
    }
    return size;
}

}  // namespace

uint32_t LzmaEncodeParts(const LzmaPart* parts, size_t count, uint32_t dictionarySize, uint32_t level,
                         std::vector<uint8_t>* stream) {
    uint64_t total = 0;
    for (size_t i = 0; i < count; i++) total += parts[i].length;

    CLzmaEncProps props;
    LzmaEncProps_Init(&props);
    props.level = static_cast<int>(level);
    props.dictSize = dictionarySize;
    props.reduceSize = total < 0xFFFFFFFFu ? static_cast<UInt32>(total) : 0xFFFFFFFFu;
    props.lc = 3;
    props.lp = 0;
    props.pb = 2;
    props.numThreads = 1;
    props.writeEndMark = 0;

    CLzmaEncHandle encoder = LzmaEnc_Create(&lzmaAllocator);
    if (encoder == nullptr) return 1;
    uint32_t result = 0;
    size_t start = stream->size();
    Byte header[LZMA_PROPS_SIZE];
    SizeT headerSize = sizeof header;
    if (LzmaEnc_SetProps(encoder, &props) != SZ_OK || LzmaEnc_WriteProperties(encoder, header, &headerSize) != SZ_OK) {
        result = 12;
    } else {
        try {
            stream->insert(stream->end(), header, header + headerSize);
        } catch (const std::bad_alloc&) {
            result = 1;
        }
    }
    if (result == 0) {
        PartsInput input = {{ReadParts}, parts, count, 0, 0};
        VectorOutput output = {{WriteVector}, stream};
        SRes encoded = LzmaEnc_Encode(encoder, &output.stream, &input.stream, nullptr, &lzmaAllocator, &lzmaAllocator);
        if (encoded == SZ_ERROR_PARAM) result = 12;
        else if (encoded != SZ_OK) result = 1;  // memory, or the vector could not grow
    }
    LzmaEnc_Destroy(encoder, &lzmaAllocator, &lzmaAllocator);
    if (result != 0) stream->resize(start);
    return result;
}
