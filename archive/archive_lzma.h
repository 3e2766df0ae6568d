// The LZMA codec behind the solid blocks, as the package library needs it:
// one raw stream encoded from a list of buffers, and a decoder that decodes
// into a window of its own, a few bytes at a time. The only file that sees
// the LZMA SDK's headers (whose Types.h brings <windows.h> on Windows); not
// part of the library's interface.
#ifndef ARCHIVE_ARCHIVE_LZMA_H
#define ARCHIVE_ARCHIVE_LZMA_H

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr size_t kLzmaPropertiesSize = 5;

struct LzmaPart {
    const void* bytes;
    size_t length;
};

// Appends to `stream` the five property bytes (lc 3, lp 0, pb 2, the
// dictionary as the encoder settled it) and then the raw LZMA stream, without
// end mark, of the parts' concatenation. `dictionarySize` is shrunk to the
// input's size where that is smaller. Returns 0, 1 (no memory) or 12
// (settings the encoder refuses).
uint32_t LzmaEncodeParts(const LzmaPart* parts, size_t count, uint32_t dictionarySize, uint32_t level,
                         std::vector<uint8_t>* stream);

// The properties' lc, lp and pb, and the dictionary size; 0, or 6 when the
// first byte is outside the LZMA range.
uint32_t LzmaReadProperties(const uint8_t* properties, unsigned* lc, unsigned* lp, unsigned* pb,
                            uint32_t* dictionarySize);

struct LzmaDecoder;

// A decoder for a stream with these properties whose window holds
// `windowSize` bytes (at least 1). nullptr with *error 1 (no memory) or 6
// (properties the SDK refuses).
LzmaDecoder* CreateLzmaDecoder(const uint8_t* properties, uint32_t windowSize, uint32_t* error);
void ReleaseLzmaDecoder(LzmaDecoder* decoder);

// Decodes at most `wanted` new bytes (never past the window's end) from the
// `*inputSize` bytes at `input`; sets *inputSize to the bytes consumed and
// *output, *produced to the new bytes in the window, valid until the next
// call. With `last` set, `wanted` are the stream's last bytes: *ended tells
// whether the stream was found to end right after them (it may need more
// input to tell). Returns 0, or 5 for damaged data (also a stream that does
// not end where `last` says, or ends early).
uint32_t RunLzmaDecoder(LzmaDecoder* decoder, const uint8_t* input, size_t* inputSize, size_t wanted, bool last,
                        const uint8_t** output, size_t* produced, bool* ended);

// Bytes the decoder allocates for these properties and window.
size_t LzmaDecoderMemory(unsigned lc, unsigned lp, uint32_t windowSize);

#endif
