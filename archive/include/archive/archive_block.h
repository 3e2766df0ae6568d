// Solid blocks: many entries' contents compressed together as one LZMA
// stream, so that small files share one another's matches. This header is
// the manual of the block codec: how a block's bytes look, how a package
// points into them, how blocks are planned, encoded (on several threads) and
// decoded (one entry, or the whole block once).
//
// A block on disk (its stored bytes, at the entries' dataOffset):
//
//   +--------------------+ 0
//   | properties (5)     |  byte lc + 9 * (lp + 5 * pb), then the dictionary
//   |                    |  size, u32 little-endian: the encoder's own five
//   +--------------------+ 5
//   | decodedSize (4)    |  u32 big-endian: the bytes the stream decodes to
//   +--------------------+ 9
//   | LZMA data          |  a raw LZMA stream without end mark, of exactly
//   | ...                |  decodedSize bytes of content
//   +--------------------+ storedSize
//
// A block whose contents include x86 program code carries a filter table
// in front: its first byte is kBlockFilterMark, which no LZMA properties
// byte has (they end at 224), so a reader that knows only the form above
// refuses the block as outside the format instead of returning its
// converted bytes:
//
//   +--------------------+ 0
//   | mark (1)           |  kBlockFilterMark (0xF0)
//   +--------------------+ 1
//   | properties (5)     |  as above
//   | decodedSize (4)    |  as above
//   +--------------------+ 10
//   | rangeCount (4)     |  u32 big-endian
//   +--------------------+ 14
//   | ranges (9 each)    |  filter id (1), offset (u32 BE), size (u32 BE):
//   |                    |  parts of the decoded block, by increasing offset,
//   |                    |  not overlapping, inside decodedSize, size > 0
//   +--------------------+ 14 + 9 * rangeCount
//   | LZMA data          |  as above: the filtered contents
//   +--------------------+ storedSize
//
// Filter id 1 (kBlockFilterX86) is the x86 branch converter
// (EncodeX86Branches), applied to a range from its first byte (position 0):
// the writer gives each content that is a PE image for i386 or x64 a range
// of its own. A reader undoes the filters as it decodes, so every reader of
// a block (one entry, a whole tree, the SDK, qstpack) sees the contents
// themselves; an unknown filter id is refused as outside the format (6).
//
// The decoded block is the entries' contents back to back, each unique
// content once. Every entry record of a block carries:
//
//   method       METHOD_LZMA_BLOCK (14); readers that know only 0 and 4
//                refuse the entry with error 4 and still list it
//   dataOffset   the block's first byte (the same for all its entries)
//   storedSize   the block's stored size (the same for all its entries)
//   flags        ENTRY_HAS_EXTRA_WORD
//   extraWord    the entry's offset in the decoded block
//   contentSize  the entry's own size;  dataCrc: the entry's own CRC
//
// Two entries with identical contents carry the same dataOffset, storedSize
// and extraWord: the content is in the block once. A block never spans two
// volumes (the writer starts a new volume, or cuts the block short, instead):
// an entry deep in a block would otherwise need the block's earlier volumes
// too, and a piece's record describes one entry's bytes, not a block's.
// Empty contents need no block: they are stored (method 0, size 0).
//
// Memory to decode: the dictionary, cut to the block's decoded size when that
// is smaller, plus about 16 KiB of probability tables (lc 3, lp 0) and a
// 64 KiB input buffer (a block with filters: 64 KiB more for the filter
// and 12 bytes per range). With the default dictionary of 8 MiB that is about
// 8.1 MiB per block decoded at once; a reader refuses a dictionary above
// kBlockMaxDictionary. Encoding takes about 11 times the dictionary per
// thread (the match finder).
//
// Results: every function here returns an ArchiveError code (0 for success)
// and does not touch the process-wide ArchiveError, so blocks decode on
// several threads without racing on it.
//
// This header must not include <windows.h>, and a file that includes
// <windows.h> cannot include it: BlockInput is also a Windows function.
#ifndef ARCHIVE_ARCHIVE_BLOCK_H
#define ARCHIVE_ARCHIVE_BLOCK_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/archive_format.h"  // METHOD_LZMA_BLOCK


// The header of a block without filters; a block with filters has
// kBlockFilterHeaderSize + 9 * rangeCount bytes of header.
constexpr uint32_t kBlockHeaderSize = 9;
constexpr uint32_t kBlockFilterHeaderSize = 14;
constexpr uint8_t kBlockFilterMark = 0xF0;
constexpr uint8_t kBlockFilterX86 = 1;
// Defaults: 16 MiB of content per block, 8 MiB dictionary (about 8.1 MiB to
// decode, well inside an old machine's memory).
constexpr uint32_t kBlockDefaultSize = 16u << 20;
constexpr uint32_t kBlockDefaultDictionary = 8u << 20;
// The largest dictionary a reader accepts (and a writer may ask for): 64 MiB.
constexpr uint32_t kBlockMaxDictionary = 64u << 20;
// Smallest dictionary the encoder takes.
constexpr uint32_t kBlockMinDictionary = 1u << 12;

// ---------------------------------------------------------------- planning

// One entry offered to the planner.
struct BlockPlanItem {
    const char* name;  // the entry's name (long form); orders the block
    uint32_t size;     // its content size
    int32_t sameAs;    // index of an earlier item with identical content, or -1
};

constexpr uint32_t kNoBlock = 0xFFFFFFFFu;

struct BlockPlan {
    // Per block: the indices of the items whose content it holds, in order.
    std::vector<std::vector<uint32_t>> blocks;
    // Per block: its decoded size.
    std::vector<uint32_t> decodedSizes;
    // Per item (in the caller's order): its block (kNoBlock for an empty
    // content) and its offset in the decoded block. An item with sameAs gets
    // its original's block and offset.
    std::vector<uint32_t> itemBlock;
    std::vector<uint32_t> itemOffset;
};

// Groups the items into blocks of at most `blockSize` content bytes: unique,
// non-empty contents ordered by extension (the text after the last '.' of
// the name's last component, ASCII letters folded), then by name, then by
// index, and cut where the next content would not fit. A content larger than
// `blockSize` gets a block of its own. Deterministic for the same items.
// Returns 0; 12 for a null item list with count > 0, a null name, a
// blockSize of 0, or a sameAs that is not an earlier index (or points at one
// of another size); 1 without memory.
uint32_t PlanBlocks(const BlockPlanItem* items, size_t count, uint32_t blockSize, BlockPlan* plan);

// ---------------------------------------------------------------- encoding

struct BlockSettings {
    uint32_t dictionarySize;  // kBlockMinDictionary .. kBlockMaxDictionary; the encoder
                              // shrinks it to the block's size where that is smaller
    uint32_t level;           // 0 (fast) .. 9 (best); 5 is the usual "normal"
    bool x86Filter = true;    // each content that IsX86Image gets the x86 branch converter
};

// One content held in memory; not owned.
struct BlockContent {
    const void* bytes;
    size_t length;
};

// Encodes the contents, in this order, into one block (header and LZMA data)
// written to `block` (replaced). Properties lc 3, lp 0, pb 2, one thread; the
// bytes depend only on the contents and the settings. With x86Filter, the
// contents that are x86 program images are filtered (a range each in the
// filter table); a block with no such content has the plain header. The
// filtered copies take up to the contents' size again while encoding. `offsets`, when not
// null, receives each content's offset in the decoded block.
// Returns 0; 12 for null arguments or settings out of range; 22 when the
// contents reach 4 GiB; 1 without memory.
uint32_t EncodeBlock(const BlockContent* contents, size_t count, const BlockSettings* settings,
                     std::vector<uint8_t>* block, std::vector<uint32_t>* offsets);

// One block to encode.
struct BlockJob {
    const BlockContent* contents;
    size_t count;
};

// Encodes `count` blocks on up to `threads` threads (0 or 1: on the caller's
// thread), each block as EncodeBlock would; blocks[i] receives job i, so the
// output is the same for any thread count. Each thread holds one encoder
// (about 11 times the dictionary). Returns 0, or the code of the first job
// (by index) that failed; the other blocks are then unspecified.
uint32_t EncodeBlocks(const BlockJob* jobs, size_t count, const BlockSettings* settings, uint32_t threads,
                      std::vector<std::vector<uint8_t>>* blocks);

// ---------------------------------------------------------------- decoding

// Where a block's stored bytes come from: `read` fills `buffer` with `size`
// bytes of the stream in order and returns how many it delivered (fewer is a
// failure). The decoder never asks for more than the block's storedSize in
// all.
struct BlockInput {
    size_t (*read)(void* context, void* buffer, size_t size);
    void* context;
};

// A block's input from memory (for tests and tools): `MemoryBlockInput`
// makes an input over `reader`, which must outlive the decoding.
struct MemoryBlockReader {
    const uint8_t* bytes;
    size_t length;
    size_t position;
};
BlockInput MemoryBlockInput(MemoryBlockReader* reader);

// A block's input from an open package file positioned on the block's first
// stored byte (the entry's dataPosition); the file stays the caller's. One
// per thread: each decoding thread reads through a handle of its own.
struct ArchiveFile;
BlockInput ArchiveFileBlockInput(ArchiveFile* file);

// One entry to deliver from a block: its place in the decoded block and the
// CRC its content must have (ArchiveCrc, as dataCrc of its record).
struct BlockEntry {
    uint32_t offset;  // extraWord
    uint32_t size;    // contentSize
    uint32_t crc;     // dataCrc
};

// Receives the entries' contents. `data` gets an entry's bytes in order, in
// pieces (never with length 0); `done` ends each entry with its result: 0,
// 5 (content CRC differs, or the stream is damaged before the entry's end),
// 6 (the entry lies outside the block, or the block's header is outside the
// format), 7 (the input ended early), 1 (no memory) or 2 (cancelled). Each
// entry gets exactly one `done`, in the order its last byte is decoded
// (entries that fail at once first); a nonzero result of `data` cancels the
// decoding. Entries may overlap or share their bytes (identical contents):
// each gets its range. Both are called on the decoding thread; either may be
// null (a test of the CRCs alone needs neither).
struct BlockSink {
    int (*data)(void* context, size_t index, const uint8_t* bytes, size_t length);
    void (*done)(void* context, size_t index, uint32_t result);
    void* context;
};

// Decodes the block of `storedSize` bytes from `input` and delivers the
// entries to `sink`: with `wholeBlock` false it stops after the last byte any
// entry needs (extracting one entry decodes the block up to that entry);
// with `wholeBlock` true it decodes the whole block once, and checks that
// the stream ends exactly at decodedSize and storedSize. Output never goes
// beyond the block's decodedSize; damage anywhere gives a result, never a
// crash or a hang. `entries` may be given in any order.
// Returns 0 when every entry was delivered intact (and, for a whole block,
// the stream ended right); otherwise the first failure: 12 (null arguments),
// 6 (header outside the format, an entry outside the block), 5 (damaged
// stream), 7 (input ended early), 1 (no memory), 2 (cancelled by `data`).
uint32_t DecodeBlock(const BlockInput* input, uint32_t storedSize, const BlockEntry* entries, size_t count,
                     bool wholeBlock, const BlockSink* sink);

// What a block's header says.
struct BlockHeader {
    uint32_t decodedSize;
    uint32_t dictionarySize;
    uint32_t rangeCount;  // filtered ranges (0 for a plain block)
    uint32_t size;        // bytes of header before the LZMA data
};

// Reads the header from the `length` first stored bytes of a block
// (`bytes` may be null when `length` is 0). Returns 0; 6 for a header outside
// the format: properties outside what this codec writes (lc 3, lp 0, pb 2
// are not required; lc + lp > 4, pb > 4 or a dictionary above
// kBlockMaxDictionary are refused), a first byte that is neither properties
// nor kBlockFilterMark, an unknown filter id, ranges out of order,
// overlapping, empty or outside decodedSize; 7 when `length` ends inside
// the header (the caller may read more and try again); 12 for a null header.
uint32_t ReadBlockHeader(const uint8_t* bytes, size_t length, BlockHeader* header);

// Bytes of memory DecodeBlock allocates at most for the block whose first
// `length` bytes are `bytes` (which must hold its header; besides a few bytes
// per entry); 0 for a header outside the format or cut short.
size_t BlockDecodingMemory(const uint8_t* bytes, size_t length);

// ---------------------------------------------------------------- the x86 filter

// The branch converter for x86 and x64 code: the 32-bit displacement after
// each E8 (CALL) or E9 (JMP) byte whose top byte is 0x00 or 0xFF (a target
// within 16 MiB) becomes absolute on encoding (displacement plus the
// instruction's end, kept to 25 bits, sign-extended) and relative again on
// decoding, so that calls to one function look alike to the LZMA matcher.
// The scan passes over the four bytes after every E8 or E9 it meets,
// converted or not, and over everything else a byte at a time; both
// directions decide the same way, since a converted displacement keeps its
// top byte 0x00 or 0xFF and no conversion changes a byte a decision read.
//
// Both convert `data[0, size)` in place, where data[0] is at `position` of
// the filtered stream (positions wrap at 4 GiB), and return how many
// leading bytes are final: the rest (at most 4 bytes, from an E8 or E9 whose
// displacement is not all there) must be passed again at the start of the
// next call, with `position` advanced by the result. At the stream's end
// the bytes not final stay as they are, in both directions: a stream cut in
// pieces anywhere converts exactly as in one piece.
size_t EncodeX86Branches(uint8_t* data, size_t size, uint32_t position);
size_t DecodeX86Branches(uint8_t* data, size_t size, uint32_t position);

// True for content that starts with a PE image for i386 or x64: "MZ", and at
// the offset in its bytes 0x3C..0x3F the signature "PE\0\0" and machine
// 0x014C or 0x8664.
bool IsX86Image(const void* bytes, size_t length);

#endif
