// The LZMA SDK's decoder (C sources from Debian's lzma-dev, built as
// qst_lzma) behind a small interface of our own types, so that the rest of
// the package library never includes its headers: their Types.h brings
// <windows.h> on Windows. The encoder is in archive_lzma_encode.cpp, so that
// a program that only reads links none of it.
#include "archive_lzma.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "LzmaDec.h"

namespace {

void* SzAlloc(void*, size_t size) { return size == 0 ? nullptr : malloc(size); }
void SzFree(void*, void* address) { free(address); }

}  // namespace

// Shared with the encoder (archive_lzma_encode.cpp).
ISzAlloc lzmaAllocator = {SzAlloc, SzFree};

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
    SRes allocated = LzmaDec_AllocateProbs(&decoder->state, properties, LZMA_PROPS_SIZE, &lzmaAllocator);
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
        LzmaDec_FreeProbs(&decoder->state, &lzmaAllocator);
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
    LzmaDec_FreeProbs(&decoder->state, &lzmaAllocator);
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
