// Decodes arbitrary bytes as a solid LZMA block. The first input byte
// chooses how: bit 0 the whole block or only its entries' ranges, bit 1 a
// record whose storedSize claims more bytes than the input holds, bits 2-3
// which of four entry layouts over the block's first MiB. The rest is the
// block. With bit 4 set the rest is code for the x86 filter instead: decoded
// as it is in pieces of (bits 5-7) + 1 bytes, which must equal one call and
// never reach past the buffer, and encoded then decoded, alone and as an
// image in a block, which must give it back. Built with QST_BLOCK_FUZZ_SEEDS
// instead, it is a program that writes a few real blocks as seeds into the
// directory it is given.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_block.h"

namespace {

constexpr uint32_t kMaxOutput = 4u << 20;

struct Budget {
    uint64_t delivered = 0;
};

int Data(void* context, size_t, const uint8_t*, size_t length) {
    Budget* budget = static_cast<Budget*>(context);
    budget->delivered += length;
    return budget->delivered > kMaxOutput ? 1 : 0;
}

void Done(void*, size_t, uint32_t) {}

// Converts `bytes` in pieces of `piece` bytes, passing the bytes not yet
// final again, as a decoder fed piece by piece does.
std::vector<uint8_t> InPieces(std::vector<uint8_t> bytes, size_t piece, bool encode) {
    size_t final = 0;
    for (size_t end = 0; end < bytes.size();) {
        end = std::min(bytes.size(), end + piece);
        uint8_t* at = bytes.data() + final;
        final += encode ? EncodeX86Branches(at, end - final, static_cast<uint32_t>(final))
                        : DecodeX86Branches(at, end - final, static_cast<uint32_t>(final));
    }
    return bytes;
}

int CollectData(void* context, size_t, const uint8_t* bytes, size_t length) {
    static_cast<std::vector<uint8_t>*>(context)->insert(static_cast<std::vector<uint8_t>*>(context)->end(), bytes,
                                                        bytes + length);
    return 0;
}

void FuzzFilter(uint8_t mode, const uint8_t* data, size_t size) {
    if (size > (64u << 10)) return;
    // Exact-size copies: the sanitizer sees a read past the end.
    const std::vector<uint8_t> code(data, data + size);
    const size_t piece = (mode >> 5) + 1;
    std::vector<uint8_t> whole = code;
    DecodeX86Branches(whole.data(), whole.size(), 0);
    if (InPieces(code, piece, false) != whole) abort();
    std::vector<uint8_t> encoded = InPieces(code, piece, true);
    if (InPieces(encoded, 1 + (size % 7), false) != code) abort();

    // The code as a PE image in a block, after a plain content.
    std::vector<uint8_t> image(0x40, 0);
    image[0] = 'M';
    image[1] = 'Z';
    image[0x3C] = 0x40;
    const uint8_t pe[6] = {'P', 'E', 0, 0, 0x4C, 0x01};
    image.insert(image.end(), pe, pe + 6);
    image.insert(image.end(), code.begin(), code.end());
    const char text[] = "a plain content before the image";
    const BlockContent contents[2] = {{text, sizeof text}, {image.data(), image.size()}};
    const BlockSettings settings = {kBlockMinDictionary, 0, true};
    std::vector<uint8_t> block;
    std::vector<uint32_t> offsets;
    if (EncodeBlock(contents, 2, &settings, &block, &offsets) != 0 || block[0] != kBlockFilterMark) abort();
    const BlockEntry entries[2] = {{offsets[0], sizeof text, 0}, {offsets[1], static_cast<uint32_t>(image.size()), 0}};
    std::vector<uint8_t> decoded;
    MemoryBlockReader reader = {block.data(), block.size(), 0};
    BlockInput input = MemoryBlockInput(&reader);
    BlockSink sink = {CollectData, nullptr, &decoded};
    // The CRCs are not known here (0): compare the bytes instead.
    DecodeBlock(&input, static_cast<uint32_t>(block.size()), entries, 2, true, &sink);
    std::vector<uint8_t> expected(text, text + sizeof text);
    expected.insert(expected.end(), image.begin(), image.end());
    if (decoded != expected) abort();
}

}  // namespace

#ifndef QST_BLOCK_FUZZ_SEEDS

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    uint8_t mode = data[0];
    const uint8_t* block = data + 1;
    size_t length = size - 1;
    if ((mode & 0x10) != 0) {
        FuzzFilter(mode, block, length);
        return 0;
    }
    BlockHeader header = {};
    ReadBlockHeader(block, length, &header);
    const uint32_t decoded = header.decodedSize;
    uint32_t span = decoded < (1u << 20) ? decoded : (1u << 20);
    std::vector<BlockEntry> entries;
    switch ((mode >> 2) & 3) {
    case 0: entries = {{0, span / 3, 0}, {span / 3, span - span / 3, 0}}; break;
    case 1: entries = {{0, span, 0}, {0, span, 0}, {span, 0, 0}}; break;
    case 2: entries = {{span / 2, span / 4 + 1, 0}, {0xFFFFFF00u, 0x1000, 0}}; break;
    default: break;  // no entry at all
    }
    bool whole = (mode & 1) != 0 && decoded <= kMaxOutput;
    uint32_t stored = static_cast<uint32_t>(length) + ((mode & 2) != 0 ? 16 : 0);
    MemoryBlockReader reader = {block, length, 0};
    BlockInput input = MemoryBlockInput(&reader);
    Budget budget;
    BlockSink sink = {Data, Done, &budget};
    DecodeBlock(&input, stored, entries.data(), entries.size(), whole, &sink);
    return 0;
}

#else

// Writes seeds as `mode byte + block` files.
int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: block_fuzz_seeds DIRECTORY\n");
        return 2;
    }
    std::string text;
    for (int i = 0; text.size() < 20000; i++) text += "line " + std::to_string(i * 7919 % 1000) + " of some text\n";
    std::string binary;
    for (uint32_t x = 1; binary.size() < 6000;) {
        x = x * 1103515245u + 12345u;
        binary.push_back(static_cast<char>(x >> 24));
    }
    // Code for the x86 filter: calls and jumps among other bytes.
    std::string code("MZ");
    code.resize(0x40, '\0');
    code[0x3C] = 0x40;
    code += std::string("PE\0\0\x4C\x01", 6);
    for (uint32_t i = 0; code.size() < 5000; i++) {
        code += (i % 3 == 0) ? "\x55\x8B\xEC\xE8" : "\x6A\x00\xE9";
        const uint32_t relative = (i * 0x35) % 0x800 - static_cast<uint32_t>(code.size() + 4);
        for (int k = 0; k < 4; k++) code.push_back(static_cast<char>(relative >> (8 * k)));
    }
    const std::vector<std::vector<std::string>> sets = {{}, {"x"}, {text}, {text.substr(0, 3000), binary, ""},
                                                        {text.substr(0, 500), code}};
    const BlockSettings settings = {kBlockMinDictionary, 5};
    int written = 0;
    for (size_t s = 0; s < sets.size(); s++) {
        std::vector<BlockContent> contents;
        for (const std::string& c : sets[s]) contents.push_back({c.data(), c.size()});
        std::vector<uint8_t> block;
        if (EncodeBlock(contents.data(), contents.size(), &settings, &block, nullptr) != 0) return 1;
        for (uint8_t mode : {0x01, 0x04, 0x09}) {
            std::string path = std::string(argv[1]) + "/block-" + std::to_string(s) + "-" + std::to_string(mode);
            FILE* f = fopen(path.c_str(), "wb");
            if (f == nullptr) return 1;
            fputc(mode, f);
            fwrite(block.data(), 1, block.size(), f);
            if (fclose(f) != 0) return 1;
            written++;
        }
    }
    for (uint8_t mode : {0x10, 0x70, 0xF0}) {
        std::string path = std::string(argv[1]) + "/filter-" + std::to_string(mode);
        FILE* f = fopen(path.c_str(), "wb");
        if (f == nullptr) return 1;
        fputc(mode, f);
        fwrite(code.data() + 0x46, 1, code.size() - 0x46, f);
        if (fclose(f) != 0) return 1;
        written++;
    }
    printf("%d seeds\n", written);
    return 0;
}

#endif
