// Solid LZMA blocks: round trips, entries anywhere in a block, damage of
// every kind, byte-identical encoding on any number of threads, the block
// plan, and a package whose block entries the method-0-and-4 reader still
// lists while refusing to extract them.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "archive/archive_block.h"
#include "archive_fixture.h"

namespace {

// What a sink saw: each entry's bytes and its results (exactly one expected).
struct Received {
    std::vector<Bytes> data;
    std::vector<std::vector<uint32_t>> results;
    int cancelAfter = -1;  // data calls before a cancel; -1: never
    int calls = 0;
};

int OnData(void* context, size_t index, const uint8_t* bytes, size_t length) {
    Received* r = static_cast<Received*>(context);
    EXPECT_GT(length, 0u);
    r->data[index].append(reinterpret_cast<const char*>(bytes), length);
    return r->cancelAfter >= 0 && ++r->calls > r->cancelAfter ? 1 : 0;
}

void OnDone(void* context, size_t index, uint32_t result) {
    static_cast<Received*>(context)->results[index].push_back(result);
}

// Counts the stored bytes the decoder asked for.
struct CountingReader {
    MemoryBlockReader memory;
    size_t asked = 0;
};

size_t ReadCounting(void* context, void* buffer, size_t size) {
    CountingReader* reader = static_cast<CountingReader*>(context);
    reader->asked += size;
    return MemoryBlockInput(&reader->memory).read(&reader->memory, buffer, size);
}

const BlockSettings kSettings = {kBlockDefaultDictionary, 5};

struct Block {
    std::vector<Bytes> contents;
    std::vector<uint8_t> stored;
    std::vector<BlockEntry> entries;
};

Block Encode(const std::vector<Bytes>& contents, const BlockSettings& settings = kSettings) {
    Block block;
    block.contents = contents;
    std::vector<BlockContent> parts;
    for (const Bytes& c : contents) parts.push_back({c.data(), c.size()});
    std::vector<uint32_t> offsets;
    EXPECT_EQ(EncodeBlock(parts.data(), parts.size(), &settings, &block.stored, &offsets), 0u);
    for (size_t i = 0; i < contents.size(); i++) {
        block.entries.push_back({offsets[i], static_cast<uint32_t>(contents[i].size()),
                                 ArchiveCrc(contents[i].data(), contents[i].size())});
    }
    return block;
}

struct Decoded {
    uint32_t result;
    Received received;
    size_t asked;
};

Decoded Decode(const std::vector<uint8_t>& stored, uint32_t storedSize, const std::vector<BlockEntry>& entries,
               bool wholeBlock, int cancelAfter = -1) {
    Decoded d;
    d.received.data.resize(entries.size());
    d.received.results.resize(entries.size());
    d.received.cancelAfter = cancelAfter;
    CountingReader reader{{stored.data(), stored.size(), 0}};
    BlockInput input = {ReadCounting, &reader};
    BlockSink sink = {OnData, OnDone, &d.received};
    d.result = DecodeBlock(&input, storedSize, entries.data(), entries.size(), wholeBlock, &sink);
    d.asked = reader.asked;
    return d;
}

// Every entry was ended once; the ones ended with 0 hold exactly their content.
void ExpectHonest(const Decoded& d, const Block& block) {
    for (size_t i = 0; i < block.entries.size(); i++) {
        SCOPED_TRACE(i);
        ASSERT_EQ(d.received.results[i].size(), 1u);
        if (d.received.results[i][0] == 0) {
            EXPECT_EQ(d.received.data[i], block.contents[i]);
        }
    }
}

// Round trips: the whole block once, and each entry on its own.
TEST(ArchiveBlock, RoundTrips) {
    struct Case {
        const char* name;
        std::vector<Bytes> contents;
    };
    const Bytes large = MakeContent(2 << 20, true, 7) + MakeContent(256 << 10, false, 8);
    const Case kCases[] = {
        {"no entry", {}},
        {"one empty", {Bytes()}},
        {"one byte", {Bytes("x")}},
        {"empties around a tiny one", {Bytes(), Bytes("tiny"), Bytes()}},
        {"text and binary", {MakeContent(5000, true, 1), MakeContent(70000, false, 2), MakeContent(12, true, 3)}},
        {"large", {Bytes("head"), large, Bytes("tail")}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Block block = Encode(c.contents);
        BlockHeader header;
        ASSERT_EQ(ReadBlockHeader(block.stored.data(), block.stored.size(), &header), 0u);
        size_t total = 0;
        for (const Bytes& content : c.contents) total += content.size();
        EXPECT_EQ(header.decodedSize, total);

        Decoded whole = Decode(block.stored, static_cast<uint32_t>(block.stored.size()), block.entries, true);
        EXPECT_EQ(whole.result, 0u);
        EXPECT_EQ(whole.asked, block.stored.size());
        for (size_t i = 0; i < c.contents.size(); i++) {
            EXPECT_EQ(whole.received.results[i], std::vector<uint32_t>{0});
            EXPECT_EQ(whole.received.data[i], c.contents[i]);
            Decoded one = Decode(block.stored, static_cast<uint32_t>(block.stored.size()), {block.entries[i]}, false);
            EXPECT_EQ(one.result, 0u);
            EXPECT_EQ(one.received.data[0], c.contents[i]);
        }
    }
}

// One entry decodes the block only up to its own end: the first of a large
// block reads a small part of it, the last reads it all.
TEST(ArchiveBlock, OneEntryDecodesUpToItself) {
    Block block = Encode({MakeContent(1000, true, 1), MakeContent(1 << 20, false, 2), MakeContent(1000, true, 3)});
    uint32_t size = static_cast<uint32_t>(block.stored.size());
    Decoded first = Decode(block.stored, size, {block.entries[0]}, false);
    Decoded middle = Decode(block.stored, size, {block.entries[1]}, false);
    Decoded last = Decode(block.stored, size, {block.entries[2]}, false);
    for (const Decoded* d : {&first, &middle, &last}) EXPECT_EQ(d->result, 0u);
    EXPECT_EQ(first.received.data[0], block.contents[0]);
    EXPECT_EQ(middle.received.data[0], block.contents[1]);
    EXPECT_EQ(last.received.data[0], block.contents[2]);
    EXPECT_LE(first.asked, 128u * 1024);
    EXPECT_EQ(last.asked, block.stored.size());
}

// A block larger than its dictionary: the decoder's window wraps many times.
TEST(ArchiveBlock, BlockLargerThanItsDictionary) {
    std::vector<Bytes> contents;
    for (uint32_t i = 0; i < 40; i++) contents.push_back(MakeContent(3000 + i * 97, i % 3 != 0, i));
    Block block = Encode(contents, {kBlockMinDictionary, 5});
    BlockHeader header;
    ASSERT_EQ(ReadBlockHeader(block.stored.data(), block.stored.size(), &header), 0u);
    EXPECT_EQ(header.dictionarySize, kBlockMinDictionary);
    Decoded whole = Decode(block.stored, static_cast<uint32_t>(block.stored.size()), block.entries, true);
    EXPECT_EQ(whole.result, 0u);
    ExpectHonest(whole, block);
    for (size_t i = 0; i < contents.size(); i++) EXPECT_EQ(whole.received.results[i], std::vector<uint32_t>{0});
}

// Identical contents and overlapping ranges each get their bytes; entries in
// any order; an empty entry anywhere; an entry beyond the block fails alone.
TEST(ArchiveBlock, SharedOverlappingAndOutsideEntries) {
    Block block = Encode({MakeContent(9000, true, 1), MakeContent(9000, false, 2)});
    const BlockEntry second = block.entries[1];
    const Bytes both = block.contents[0] + block.contents[1];
    std::vector<BlockEntry> entries = {second, block.entries[0], second, {100, 17000, ArchiveCrc(both.data() + 100, 17000)},
                                       {9000, 0, 0}, {18000, 0, 0}, {17000, 1001, 0}, {0xFFFFFFF0u, 0x20, 0}};
    Decoded d = Decode(block.stored, static_cast<uint32_t>(block.stored.size()), entries, true);
    EXPECT_EQ(d.result, static_cast<uint32_t>(ARCHIVE_RECORD_CRC));
    const uint32_t kExpected[] = {0, 0, 0, 0, 0, 0, ARCHIVE_RECORD_CRC, ARCHIVE_RECORD_CRC};
    for (size_t i = 0; i < entries.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(d.received.results[i], std::vector<uint32_t>{kExpected[i]});
    }
    EXPECT_EQ(d.received.data[0], block.contents[1]);
    EXPECT_EQ(d.received.data[1], block.contents[0]);
    EXPECT_EQ(d.received.data[2], block.contents[1]);
    EXPECT_EQ(d.received.data[3], both.substr(100, 17000));
    EXPECT_TRUE(d.received.data[6].empty());
}

// A wrong CRC fails its entry with 5 and leaves the others intact; a cancel
// ends every entry not yet finished with 2.
TEST(ArchiveBlock, WrongCrcAndCancel) {
    Block block = Encode({MakeContent(5000, true, 1), MakeContent(300000, false, 2), MakeContent(5000, true, 3)});
    std::vector<BlockEntry> entries = block.entries;
    entries[1].crc ^= 1;
    uint32_t size = static_cast<uint32_t>(block.stored.size());
    Decoded crc = Decode(block.stored, size, entries, true);
    EXPECT_EQ(crc.result, static_cast<uint32_t>(ARCHIVE_CONTENT_CRC));
    EXPECT_EQ(crc.received.results[0], std::vector<uint32_t>{0});
    EXPECT_EQ(crc.received.results[1], std::vector<uint32_t>{ARCHIVE_CONTENT_CRC});
    EXPECT_EQ(crc.received.results[2], std::vector<uint32_t>{0});

    Decoded cancelled = Decode(block.stored, size, block.entries, true, 2);
    EXPECT_EQ(cancelled.result, static_cast<uint32_t>(ARCHIVE_ABORTED));
    EXPECT_EQ(cancelled.received.results[0], std::vector<uint32_t>{0});
    EXPECT_EQ(cancelled.received.results[1], std::vector<uint32_t>{ARCHIVE_ABORTED});
    EXPECT_EQ(cancelled.received.results[2], std::vector<uint32_t>{ARCHIVE_ABORTED});
}

// Damage anywhere: flipped bytes, a storedSize too short or too long, a
// file that ends early. Each gives its error, ends every entry once, and
// never passes off wrong bytes as an entry.
TEST(ArchiveBlock, DamageGivesAnErrorNeverWrongContent) {
    Block block = Encode({MakeContent(3000, true, 1), MakeContent(20000, false, 2), MakeContent(3000, true, 3)});
    const uint32_t size = static_cast<uint32_t>(block.stored.size());
    struct Case {
        const char* name;
        size_t flipAt;        // byte to flip (SIZE_MAX: none)
        uint8_t mask;
        uint32_t storedSize;  // as the record says
        size_t fileSize;      // bytes the input really has
        std::set<uint32_t> expected;
    };
    const size_t kNone = SIZE_MAX;
    const std::set<uint32_t> kData = {ARCHIVE_CONTENT_CRC};
    const Case kCases[] = {
        {"properties out of range", 0, 0x5D ^ 225, size, size, {ARCHIVE_RECORD_CRC}},
        {"literal tables too large", 0, 0x5D ^ (4 + 9 * (1 + 5 * 2)), size, size, {ARCHIVE_RECORD_CRC}},
        {"dictionary beyond the limit", 4, 0x40, size, size, {ARCHIVE_RECORD_CRC}},
        {"decoded size smaller", 7, 0x01, size, size, {ARCHIVE_RECORD_CRC, ARCHIVE_CONTENT_CRC}},
        {"decoded size larger", 6, 0x10, size, size, kData},
        {"first data byte", 9, 0x01, size, size, kData},
        {"second data byte", 10, 0x80, size, size, kData},
        {"middle", size / 2, 0x04, size, size, kData},
        {"last byte", size - 1, 0x01, size, size, kData},
        {"no stored bytes", kNone, 0, 0, size, {ARCHIVE_RECORD_CRC}},
        {"header cut", kNone, 0, 8, size, {ARCHIVE_RECORD_CRC}},
        {"header alone", kNone, 0, 9, size, kData},
        {"one byte short", kNone, 0, size - 1, size, kData},
        {"half", kNone, 0, size / 2, size, kData},
        {"trailing byte", kNone, 0, size + 1, size + 1, kData},
        {"file ends in the header", kNone, 0, size, 5, {ARCHIVE_READ_FAILED}},
        {"file ends early", kNone, 0, size, size - 100, {ARCHIVE_READ_FAILED}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> stored = block.stored;
        stored.resize(c.fileSize, 0x5A);
        if (c.flipAt != kNone) stored[c.flipAt] ^= c.mask;
        Decoded d = Decode(stored, c.storedSize, block.entries, true);
        EXPECT_TRUE(c.expected.count(d.result)) << d.result;
        ExpectHonest(d, block);
    }
}

// Every single flipped byte and every truncation of a small block, both for
// the whole block and for its last entry alone: an error or the right bytes,
// never a crash or a hang (also run under the sanitizers).
TEST(ArchiveBlock, EveryFlipAndEveryTruncation) {
    Block block = Encode({MakeContent(700, true, 1), MakeContent(900, false, 2), Bytes(), MakeContent(400, true, 3)});
    const std::vector<BlockEntry> last = {block.entries[3]};
    for (size_t at = 0; at < block.stored.size(); at++) {
        for (uint8_t mask : {0x01, 0x80}) {
            std::vector<uint8_t> stored = block.stored;
            stored[at] ^= mask;
            Decoded whole = Decode(stored, static_cast<uint32_t>(stored.size()), block.entries, true);
            SCOPED_TRACE(at);
            ExpectHonest(whole, block);
            Decoded one = Decode(stored, static_cast<uint32_t>(stored.size()), last, false);
            ASSERT_EQ(one.received.results[0].size(), 1u);
            if (one.result == 0) {
                EXPECT_EQ(one.received.data[0], block.contents[3]);
            }
        }
    }
    for (uint32_t cut = 0; cut < block.stored.size(); cut++) {
        SCOPED_TRACE(cut);
        Decoded whole = Decode(block.stored, cut, block.entries, true);
        EXPECT_NE(whole.result, 0u);
        ExpectHonest(whole, block);
    }
}

// The same blocks, byte for byte, on 1, 2 and 4 threads, and as one block at
// a time.
TEST(ArchiveBlock, SameBytesForAnyThreadCount) {
    std::vector<std::vector<Bytes>> sets;
    for (uint32_t b = 0; b < 5; b++) {
        sets.push_back({MakeContent(20000 + b * 5000, true, b), MakeContent(30000, b % 2 == 0, b + 10), Bytes()});
    }
    std::vector<std::vector<BlockContent>> parts(sets.size());
    std::vector<BlockJob> jobs;
    for (size_t b = 0; b < sets.size(); b++) {
        for (const Bytes& c : sets[b]) parts[b].push_back({c.data(), c.size()});
        jobs.push_back({parts[b].data(), parts[b].size()});
    }
    const BlockSettings settings = {1u << 20, 5};
    std::vector<std::vector<uint8_t>> reference;
    ASSERT_EQ(EncodeBlocks(jobs.data(), jobs.size(), &settings, 1, &reference), 0u);
    ASSERT_EQ(reference.size(), sets.size());
    for (uint32_t threads : {2u, 4u}) {
        SCOPED_TRACE(threads);
        std::vector<std::vector<uint8_t>> blocks;
        ASSERT_EQ(EncodeBlocks(jobs.data(), jobs.size(), &settings, threads, &blocks), 0u);
        EXPECT_TRUE(blocks == reference);
    }
    for (size_t b = 0; b < sets.size(); b++) EXPECT_TRUE(Encode(sets[b], settings).stored == reference[b]);

    const BlockSettings bad[] = {{kBlockMinDictionary - 1, 5}, {kBlockMaxDictionary + 1, 5}, {1u << 20, 10}};
    std::vector<std::vector<uint8_t>> blocks;
    for (const BlockSettings& s : bad) EXPECT_EQ(EncodeBlocks(jobs.data(), jobs.size(), &s, 2, &blocks), 12u);
}

// The plan: extension, then name; cut where the next would overflow; copies
// share their original's place; empty contents stay out of blocks.
TEST(ArchiveBlock, Plan) {
    const BlockPlanItem items[] = {
        {"C:\\P\\b.TXT", 400, -1},  // 0
        {"C:\\P\\a.dll", 300, -1},  // 1
        {"C:\\P\\a.txt", 500, -1},  // 2
        {"C:\\P\\x.v1\\README", 200, -1},  // 3: no extension
        {"C:\\P\\copy.txt", 500, 2},  // 4
        {"C:\\P\\empty.txt", 0, -1},  // 5
        {"C:\\P\\big.bin", 5000, -1},  // 6
    };
    BlockPlan plan;
    ASSERT_EQ(PlanBlocks(items, 7, 1000, &plan), 0u);
    // Order: README (""), big.bin, a.dll, a.txt, b.TXT.
    const std::vector<std::vector<uint32_t>> kBlocks = {{3}, {6}, {1, 2}, {0}};
    EXPECT_EQ(plan.blocks, kBlocks);
    EXPECT_EQ(plan.decodedSizes, (std::vector<uint32_t>{200, 5000, 800, 400}));
    EXPECT_EQ(plan.itemBlock, (std::vector<uint32_t>{3, 2, 2, 0, 2, kNoBlock, 1}));
    EXPECT_EQ(plan.itemOffset, (std::vector<uint32_t>{0, 0, 300, 0, 300, 0, 0}));

    const BlockPlanItem forward[] = {{"a", 1, 1}, {"b", 1, -1}};
    const BlockPlanItem resized[] = {{"a", 1, -1}, {"b", 2, 0}};
    EXPECT_EQ(PlanBlocks(forward, 2, 1000, &plan), 12u);
    EXPECT_EQ(PlanBlocks(resized, 2, 1000, &plan), 12u);
    EXPECT_EQ(PlanBlocks(items, 7, 0, &plan), 12u);
}

// Decoding memory: the dictionary, cut to the block, plus tables and buffer;
// the default stays far below an old machine's 40 MiB.
TEST(ArchiveBlock, DecodingMemory) {
    Block small = Encode({Bytes("small")});
    EXPECT_LT(BlockDecodingMemory(small.stored.data(), small.stored.size()), 128u * 1024);
    uint8_t header[kBlockHeaderSize];
    memcpy(header, small.stored.data(), sizeof header);
    const uint32_t dictionary = kBlockDefaultDictionary;
    memcpy(header + 1, &dictionary, 4);  // little-endian hosts only: both trees are
    header[5] = 0x01;                    // 16 MiB decoded
    size_t memory = BlockDecodingMemory(header, sizeof header);
    EXPECT_GT(memory, static_cast<size_t>(kBlockDefaultDictionary));
    EXPECT_LT(memory, static_cast<size_t>(kBlockDefaultDictionary) + 128 * 1024);
    EXPECT_LE(memory, 40u << 20);
    header[0] = 225;
    EXPECT_EQ(BlockDecodingMemory(header, sizeof header), 0u);
}

// ---------------------------------------------------------------- the x86 filter

// A PE image for i386 as far as IsX86Image looks, then code: a few
// instructions and CALL (E8) or JMP (E9) to one of 40 functions, whose
// relative displacements differ at every call site.
Bytes MakeX86Image(size_t size, uint32_t seed) {
    Bytes image(0x80, '\0');
    image[0] = 'M';
    image[1] = 'Z';
    image[0x3C] = 0x40;
    memcpy(&image[0x40], "PE\0\0\x4C\x01", 6);
    uint32_t x = seed;
    auto next = [&x]() { return x = x * 1103515245u + 12345u, x >> 16; };
    static const char* const kInstructions[] = {"\x55", "\x8B\xEC", "\x83\xEC\x10", "\x5D", "\xC3", "\x6A\x00", "\x8B\x45\x08"};
    while (image.size() < size) {
        image += kInstructions[next() % 7];
        const uint32_t target = 0x1000 + (next() % 40) * 0x200;
        const uint32_t relative = target - static_cast<uint32_t>(image.size() + 5);
        image.push_back(next() % 4 == 0 ? '\xE9' : '\xE8');
        for (int k = 0; k < 4; k++) image.push_back(static_cast<char>(relative >> (8 * k)));
    }
    image.resize(size);
    return image;
}

// Encodes `content` at `position`, checks that decoding gives it back, and
// returns the encoded bytes.
Bytes X86RoundTrip(const Bytes& content, uint32_t position) {
    Bytes encoded = content;
    uint8_t* data = reinterpret_cast<uint8_t*>(&encoded[0]);
    const size_t final = EncodeX86Branches(content.empty() ? nullptr : data, encoded.size(), position);
    EXPECT_LE(final, encoded.size());
    EXPECT_LE(encoded.size() - final, 4u);
    Bytes decoded = encoded;
    DecodeX86Branches(content.empty() ? nullptr : reinterpret_cast<uint8_t*>(&decoded[0]), decoded.size(), position);
    EXPECT_EQ(decoded, content);
    return encoded;
}

// The program this test runs as, when it is a PE image (the Windows build),
// else an empty string.
Bytes OwnProgramIfPe() {
#ifdef _WIN32
    Bytes program = ReadWholeFile(__argv[0]);
    if (IsX86Image(program.data(), program.size())) return program;
#endif
    return Bytes();
}

// Round trips at the edges: short buffers, an opcode whose displacement the
// buffer cuts, targets at the ends of the converted range and positions
// that wrap at 4 GiB; the expected encoding where it is fixed by the rule.
TEST(ArchiveBlock, X86FilterRoundTrips) {
    struct Case {
        const char* name;
        Bytes content;
        uint32_t position;
        Bytes encoded;  // empty: only the round trip is checked
    };
    const Bytes random = MakeContent(1 << 16, false, 5);
    const Case kCases[] = {
        {"empty", Bytes(), 0, Bytes()},
        {"one byte", Bytes("\xE8", 1), 0, Bytes("\xE8", 1)},
        {"four bytes", Bytes("\xE8\x00\x00\x00", 4), 0, Bytes("\xE8\x00\x00\x00", 4)},
        {"call to the next instruction", Bytes("\xE8\x00\x00\x00\x00", 5), 0, Bytes("\xE8\x05\x00\x00\x00", 5)},
        {"jump at a position", Bytes("\x90\xE9\xFB\xFF\xFF\xFF", 6), 0x100, Bytes("\x90\xE9\x01\x01\x00\x00", 6)},
        {"E8 at the end", Bytes("\x90\x90\xE8\x10\x00", 5), 0, Bytes("\x90\x90\xE8\x10\x00", 5)},
        {"two in a row", Bytes("\xE8\xE8\x00\x00\x00\xE8\x01\x00\x00\x00", 10), 0,
         Bytes("\xE8\xED\x00\x00\x00\xE8\x0B\x00\x00\x00", 10)},
        {"highest converted target", Bytes("\xE8\xFF\xFF\xFF\x00", 5), 0, Bytes("\xE8\x04\x00\x00\xFF", 5)},
        {"lowest converted target", Bytes("\xE8\x00\x00\x00\xFF", 5), 0, Bytes("\xE8\x05\x00\x00\xFF", 5)},
        {"beyond 16 MiB: left alone", Bytes("\xE8\x00\x00\x00\x01\xE9\xFF\xFF\xFF\xFE", 10), 0,
         Bytes("\xE8\x00\x00\x00\x01\xE9\xFF\xFF\xFF\xFE", 10)},
        {"an unconverted call's top byte inside the next call", Bytes("\xE8\xE8\xFF\xFF\xFE\x00", 6), 0,
         Bytes("\xE8\xE8\xFF\xFF\xFE\x00", 6)},
        {"position wraps", Bytes("\xE8\x00\x00\x00\x00\xE8\xF0\xFF\xFF\xFF", 10), 0xFFFFFFFEu, Bytes()},
        {"position at 16 MiB", Bytes("\xE8\xFF\xFF\xFF\x00", 5), 0x00FFFFFBu, Bytes()},
        {"random", random, 12345, Bytes()},
        {"generated image", MakeX86Image(50000, 1), 0, Bytes()},
        {"own program", OwnProgramIfPe(), 0, Bytes()},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Bytes encoded = X86RoundTrip(c.content, c.position);
        if (!c.encoded.empty()) {
            EXPECT_EQ(encoded, c.encoded);
        }
    }
    // Code changes (calls to one target look alike), other bytes stay.
    const Bytes image = MakeX86Image(4000, 2);
    EXPECT_NE(X86RoundTrip(image, 0), image);
    const Bytes text = MakeContent(4000, true, 3);
    EXPECT_EQ(X86RoundTrip(text, 0), text);
}

// Converting in pieces of every size, passing the bytes not yet final again,
// gives what one call gives, both ways.
TEST(ArchiveBlock, X86FilterInPiecesEqualsWhole) {
    Bytes content = MakeX86Image(600, 4);
    content += Bytes("\xE8\x01\x00\x00", 4);  // cut at the very end
    for (bool encode : {true, false}) {
        SCOPED_TRACE(encode ? "encode" : "decode");
        auto convert = [encode](uint8_t* data, size_t size, uint32_t position) {
            return encode ? EncodeX86Branches(data, size, position) : DecodeX86Branches(data, size, position);
        };
        Bytes whole = content;
        convert(reinterpret_cast<uint8_t*>(&whole[0]), whole.size(), 7);
        for (size_t piece = 1; piece <= content.size(); piece++) {
            SCOPED_TRACE(piece);
            Bytes pieces = content;
            uint8_t* data = reinterpret_cast<uint8_t*>(&pieces[0]);
            size_t final = 0;
            for (size_t end = 0; end < content.size();) {
                end = std::min(content.size(), end + piece);
                final += convert(data + final, end - final, static_cast<uint32_t>(7 + final));
            }
            ASSERT_EQ(pieces, whole);
        }
    }
}

// IsX86Image: i386 and x64 images only, and never a read past the content.
TEST(ArchiveBlock, X86ImagesRecognised) {
    const Bytes i386 = MakeX86Image(0x100, 1);
    Bytes x64 = i386;
    x64[0x44] = '\x64';
    x64[0x45] = '\x86';
    Bytes arm = i386;
    arm[0x44] = '\x64';
    arm[0x45] = '\xAA';
    Bytes farHeader = i386;
    memcpy(&farHeader[0x3C], "\xFC\xFF\xFF\xFF", 4);
    Bytes lastBytes = i386;
    lastBytes[0x3C] = static_cast<char>(0xFA);  // the PE header's six bytes end the content
    memcpy(&lastBytes[0xFA], "PE\0\0\x4C\x01", 6);
    struct Case {
        const char* name;
        Bytes content;
        bool expected;
    };
    const Case kCases[] = {
        {"i386", i386, true},
        {"x64", x64, true},
        {"ARM64", arm, false},
        {"header at the end", lastBytes, true},
        {"header one byte short", lastBytes.substr(0, 0xFF), false},
        {"header offset far out", farHeader, false},
        {"MZ alone", Bytes("MZ"), false},
        {"text", MakeContent(0x100, true, 1), false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsX86Image(c.content.data(), c.content.size()), c.expected);
    }
}

// A block of images and other contents: the images' ranges in the filter
// table, everything back whole and entry by entry (also through a small
// window, so the decoder's bytes come in many pieces), smaller than the same
// block unfiltered; without images or without the setting, the plain header.
TEST(ArchiveBlock, FilteredBlocksRoundTrip) {
    const std::vector<Bytes> contents = {MakeContent(3000, true, 1), MakeX86Image(70000, 2), Bytes(),
                                         MakeX86Image(9001, 3), MakeContent(5000, false, 4)};
    for (uint32_t dictionary : {kBlockMinDictionary, kBlockDefaultDictionary}) {
        SCOPED_TRACE(dictionary);
        Block block = Encode(contents, {dictionary, 5, true});
        ASSERT_EQ(block.stored[0], kBlockFilterMark);
        BlockHeader header;
        ASSERT_EQ(ReadBlockHeader(block.stored.data(), block.stored.size(), &header), 0u);
        EXPECT_EQ(header.rangeCount, 2u);
        EXPECT_EQ(header.size, kBlockFilterHeaderSize + 2 * 9);
        const uint8_t firstRange[9] = {kBlockFilterX86, 0, 0, 0x0B, 0xB8, 0, 1, 0x11, 0x70};  // 3000, 70000
        EXPECT_EQ(memcmp(block.stored.data() + kBlockFilterHeaderSize, firstRange, 9), 0);

        Decoded whole = Decode(block.stored, static_cast<uint32_t>(block.stored.size()), block.entries, true);
        EXPECT_EQ(whole.result, 0u);
        for (size_t i = 0; i < contents.size(); i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(whole.received.data[i], contents[i]);
            Decoded one = Decode(block.stored, static_cast<uint32_t>(block.stored.size()), {block.entries[i]}, false);
            EXPECT_EQ(one.result, 0u);
            EXPECT_EQ(one.received.data[0], contents[i]);
        }
        // An entry ending inside an image: its bytes come out converted back.
        const BlockEntry head = {3000, 12345, ArchiveCrc(contents[1].data(), 12345)};
        Decoded part = Decode(block.stored, static_cast<uint32_t>(block.stored.size()), {head}, false);
        EXPECT_EQ(part.result, 0u);
        EXPECT_EQ(part.received.data[0], contents[1].substr(0, 12345));

        Block plain = Encode(contents, {dictionary, 5, false});
        EXPECT_NE(plain.stored[0], kBlockFilterMark);
        EXPECT_LT(block.stored.size(), plain.stored.size());
    }
    Block noImage = Encode({MakeContent(3000, true, 1)}, {kBlockMinDictionary, 5, true});
    EXPECT_NE(noImage.stored[0], kBlockFilterMark);
}

// A filter table outside the format fails every entry with 6 before a byte
// is decoded (an unknown filter id above all: its bytes would be wrong), a
// table the file does not hold with 7; a range of the wrong size is damage
// that the entries' CRCs catch.
TEST(ArchiveBlock, FilterTableDamage) {
    Block block = Encode({MakeX86Image(5000, 1), MakeContent(2000, true, 2), MakeX86Image(3000, 3)});
    ASSERT_EQ(block.stored[0], kBlockFilterMark);
    const uint32_t size = static_cast<uint32_t>(block.stored.size());
    const size_t range0 = kBlockFilterHeaderSize, range1 = kBlockFilterHeaderSize + 9;
    struct Case {
        const char* name;
        size_t at;    // where `bytes` are written
        Bytes bytes;
        size_t fileSize;
        uint32_t expected;  // for every entry
        uint32_t header;    // ReadBlockHeader's result on the bytes (7: more needed)
    };
    const Case kCases[] = {
        {"unknown filter id", range1, Bytes("\x02"), size, ARCHIVE_RECORD_CRC, 6},
        {"filter id 0", range0, Bytes("\0", 1), size, ARCHIVE_RECORD_CRC, 6},
        {"ranges overlap", range1 + 1, Bytes("\0\0\x13\x87", 4), size, ARCHIVE_RECORD_CRC, 6},  // at 4999
        {"range beyond the block", range1 + 5, Bytes("\0\0\x0B\xB9", 4), size, ARCHIVE_RECORD_CRC, 6},
        {"empty range", range0 + 5, Bytes(4, '\0'), size, ARCHIVE_RECORD_CRC, 6},
        {"count larger than the block", 10, Bytes("\x80"), size, ARCHIVE_RECORD_CRC, 6},
        {"count beyond the stored bytes", 12, Bytes("\x10"), size, ARCHIVE_RECORD_CRC, 7},
        {"properties after the mark", 1, Bytes("\xE1"), size, ARCHIVE_RECORD_CRC, 6},
        {"file ends in the table", 0, Bytes("\xF0"), range1 + 4, ARCHIVE_READ_FAILED, 7},
        {"file ends in the fixed part", 0, Bytes("\xF0"), 11, ARCHIVE_READ_FAILED, 7},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> stored = block.stored;
        memcpy(&stored[c.at], c.bytes.data(), c.bytes.size());
        stored.resize(c.fileSize);
        Decoded d = Decode(stored, size, block.entries, true);
        EXPECT_EQ(d.result, c.expected);
        for (size_t i = 0; i < block.entries.size(); i++) {
            EXPECT_EQ(d.received.results[i], std::vector<uint32_t>{c.expected});
            EXPECT_TRUE(d.received.data[i].empty());
        }
        BlockHeader header;
        EXPECT_EQ(ReadBlockHeader(stored.data(), stored.size(), &header), c.header);
    }
    // The first image's range cut short: its entry fails its CRC, the others hold.
    std::vector<uint8_t> stored = block.stored;
    stored[range0 + 7] = 0x10;
    Decoded shorter = Decode(stored, size, block.entries, true);
    EXPECT_EQ(shorter.result, static_cast<uint32_t>(ARCHIVE_CONTENT_CRC));
    EXPECT_EQ(shorter.received.results[0], std::vector<uint32_t>{ARCHIVE_CONTENT_CRC});
    EXPECT_EQ(shorter.received.results[1], std::vector<uint32_t>{0});
    EXPECT_EQ(shorter.received.results[2], std::vector<uint32_t>{0});
}

class BlockPackageTest : public ArchiveTest {};

// A package whose records point into one block: the reader that knows only
// methods 0 and 4 lists every entry and refuses the block entries with error
// 4 (zlib beside them still extracts); the block decodes from the package
// file at the records' dataOffset, each entry at its extraWord.
TEST_F(BlockPackageTest, BlockEntriesListAndExtractBesideZlibOnes) {
    // The second content is program code: the block carries the filter.
    const std::vector<Bytes> contents = {MakeContent(4000, true, 1), MakeX86Image(6000, 2)};
    Block block = Encode(contents);
    ASSERT_EQ(block.stored[0], kBlockFilterMark);
    const Bytes stored(block.stored.begin(), block.stored.end());
    std::vector<TestEntry> entries(3);
    entries[0] = {"PLAIN.TXT", "plain.txt", MakeContent(3000, true, 3), METHOD_ZLIB};
    for (size_t i = 0; i < 2; i++) {
        TestEntry& e = entries[i + 1];
        e.shortName = i == 0 ? "C:\\P\\ONE.TXT" : "C:\\P\\TWO.TXT";
        e.longName = "";
        e.content = contents[i];
        e.method = METHOD_LZMA_BLOCK;
        e.flags = ENTRY_HAS_EXTRA_WORD;
        e.extraWord = block.entries[i].offset;
    }
    std::vector<Piece> pieces = {{&entries[0], entries[0].Stored(), false}, {&entries[1], stored, false},
                                 {&entries[2], stored, false}};
    WriteVolume(Path("p.pkg"), pieces, true);

    PackageArchive* archive = OpenArchive(Path("p.pkg").c_str(), 0, nullptr);
    ASSERT_NE(archive, nullptr);
    std::vector<ArchiveEntry*> listed;
    for (ArchiveEntry* e = FirstEntry(archive); e != nullptr; e = NextEntry(e)) listed.push_back(e);
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(ExtractEntry(archive, "PLAIN.TXT", dir.c_str(), nullptr), 1);
    // The library decodes the block up to the entry; the lean variant
    // refuses it (the crafted-package table holds that).
    EXPECT_EQ(ExtractEntry(archive, "C:\\P\\TWO.TXT", dir.c_str(), nullptr), 1);
    EXPECT_EQ(ReadWholeFile(Path("TWO.TXT")), contents[1]);

    for (size_t i = 1; i < 3; i++) {
        const ArchiveEntry* e = listed[i];
        EXPECT_EQ(e->method, METHOD_LZMA_BLOCK);
        ArchiveFile* file = OpenArchiveFile(Path("p.pkg").c_str(), "rb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(SeekArchiveFile(file, e->dataPosition, SEEK_SET), 0);
        Received r;
        r.data.resize(1);
        r.results.resize(1);
        BlockInput input = ArchiveFileBlockInput(file);
        BlockSink sink = {OnData, OnDone, &r};
        BlockEntry entry = {e->extraWord, e->contentSize, e->dataCrc};
        EXPECT_EQ(DecodeBlock(&input, e->storedSize, &entry, 1, false, &sink), 0u);
        EXPECT_EQ(r.data[0], contents[i - 1]);
        CloseArchiveFile(file);
    }
    CloseArchive(archive);
}

}  // namespace
