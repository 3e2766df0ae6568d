// Decodes arbitrary bytes as a solid LZMA block. The first input byte
// chooses how: bit 0 the whole block or only its entries' ranges, bit 1 a
// record whose storedSize claims more bytes than the input holds, bits 2-3
// which of four entry layouts over the block's first MiB. The rest is the
// block. Built with QST_BLOCK_FUZZ_SEEDS instead, it is a program that writes
// a few real blocks as seeds into the directory it is given.
#include <cstdint>
#include <cstdio>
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

}  // namespace

#ifndef QST_BLOCK_FUZZ_SEEDS

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    uint8_t mode = data[0];
    const uint8_t* block = data + 1;
    size_t length = size - 1;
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
    const std::vector<std::vector<std::string>> sets = {{}, {"x"}, {text}, {text.substr(0, 3000), binary, ""}};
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
    printf("%d seeds\n", written);
    return 0;
}

#endif
