// The LZMA SDK (C sources from Debian's lzma-dev, built as qst_lzma) behind a
// small interface of our own types, so that the rest of the package library
// never includes its headers: their Types.h brings <windows.h> on Windows.
// Single-threaded encoder (_7ZIP_ST): blocks are encoded in parallel
// instead, and one thread per stream keeps the bytes deterministic.
#include "archive_lzma.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "LzmaDec.h"
#include "LzmaEnc.h"

namespace {

void* SzAlloc(void*, size_t size) { return size == 0 ? nullptr : malloc(size); }
void SzFree(void*, void* address) { free(address); }
ISzAlloc allocator = {SzAlloc, SzFree};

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

    CLzmaEncHandle encoder = LzmaEnc_Create(&allocator);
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
        SRes encoded = LzmaEnc_Encode(encoder, &output.stream, &input.stream, nullptr, &allocator, &allocator);
        if (encoded == SZ_ERROR_PARAM) result = 12;
        else if (encoded != SZ_OK) result = 1;  // memory, or the vector could not grow
    }
    LzmaEnc_Destroy(encoder, &allocator, &allocator);
    if (result != 0) stream->resize(start);
    return result;
}

uint32_t LzmaReadProperties(const uint8_t* properties, unsigned* lc, unsigned* lp, unsigned* pb,
                            uint32_t* dictionarySize) {
    CLzmaProps props;
    if (LzmaProps_Decode(&props, properties, LZMA_PROPS_SIZE) != SZ_OK) return 6;
    *lc = props.lc;
    *lp = props.lp;
    *pb = props.pb;
    *dictionarySize = props.dicSize;
    return 0;
}

struct LzmaDecoder {
    CLzmaDec state;
};

LzmaDecoder* CreateLzmaDecoder(const uint8_t* properties, uint32_t windowSize, uint32_t* error) {
    LzmaDecoder* decoder = static_cast<LzmaDecoder*>(calloc(1, sizeof(LzmaDecoder)));
    if (decoder == nullptr) {
        *error = 1;
        return nullptr;
    }
    LzmaDec_Construct(&decoder->state);
    SRes allocated = LzmaDec_AllocateProbs(&decoder->state, properties, LZMA_PROPS_SIZE, &allocator);
    if (allocated != SZ_OK) {
        free(decoder);
        *error = allocated == SZ_ERROR_MEM ? 1 : 6;
        return nullptr;
    }
    // Our own window instead of the SDK's: never larger than the bytes the
    // block decodes to, so a small block needs little memory whatever its
    // dictionary says.
    if (windowSize == 0) windowSize = 1;
    decoder->state.dic = static_cast<Byte*>(malloc(windowSize));
    if (decoder->state.dic == nullptr) {
        LzmaDec_FreeProbs(&decoder->state, &allocator);
        free(decoder);
        *error = 1;
        return nullptr;
    }
    decoder->state.dicBufSize = windowSize;
    LzmaDec_Init(&decoder->state);
    return decoder;
}

void ReleaseLzmaDecoder(LzmaDecoder* decoder) {
    if (decoder == nullptr) return;
    free(decoder->state.dic);
    LzmaDec_FreeProbs(&decoder->state, &allocator);
    free(decoder);
}

uint32_t RunLzmaDecoder(LzmaDecoder* decoder, const uint8_t* input, size_t* inputSize, size_t wanted, bool last,
                        const uint8_t** output, size_t* produced, bool* ended) {
    CLzmaDec* p = &decoder->state;
    if (p->dicPos == p->dicBufSize) p->dicPos = 0;
    size_t start = p->dicPos;
    size_t room = p->dicBufSize - start;
    size_t limit = wanted < room ? wanted : room;
    bool finish = last && limit == wanted;
    ELzmaStatus status;
    SizeT consumed = *inputSize;
    SRes result = LzmaDec_DecodeToDic(p, start + limit, input, &consumed, finish ? LZMA_FINISH_END : LZMA_FINISH_ANY,
                                      &status);
    *inputSize = consumed;
    *output = p->dic + start;
    *produced = p->dicPos - start;
    *ended = finish && *produced == limit &&
             (status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK || status == LZMA_STATUS_FINISHED_WITH_MARK);
    if (result != SZ_OK) return 5;
    // An end mark where content should still follow: the stream ends early.
    if (status == LZMA_STATUS_FINISHED_WITH_MARK && *produced < limit) return 5;
    return 0;
}

size_t LzmaDecoderMemory(unsigned lc, unsigned lp, uint32_t windowSize) {
    return sizeof(LzmaDecoder) + (1846 + (768u << (lc + lp))) * sizeof(CLzmaProb) + (windowSize ? windowSize : 1);
}
