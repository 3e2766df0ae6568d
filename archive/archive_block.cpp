// Solid blocks, the reading side: a block's header, and decoding one block
// into the entries that lie in it; planning and encoding blocks are in
// archive_block_encode.cpp, so that a program that only reads links no
// encoder. The LZMA codec itself is reached only through archive_lzma.h. Nothing here touches the process-wide ArchiveError:
// results are returned, so blocks decode on several threads at once.
#include "archive/archive_block.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "archive/archive.h"
#include "archive_internal.h"
#include "archive_lzma.h"

namespace {

constexpr size_t kInputBufferSize = 64 * 1024;

uint32_t ReadBigEndian32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

uint32_t ReadLittleEndian32(const uint8_t* p) {
    return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
}

// The x86 filter both ways (EncodeX86Branches). A displacement is
// converted when its top byte is 0x00 or 0xFF, and the result is cut to 25
// bits and sign-extended, so its top byte is 0x00 or 0xFF again: the set of
// converted values maps onto itself. No conversion touches an opcode byte or
// a top byte that a decision read, so the decoder picks the very positions
// the encoder did.
size_t ConvertBranches(uint8_t* data, size_t size, uint32_t position, bool encode) {
    size_t i = 0;
    while (size >= 5 && i <= size - 5) {
        if ((data[i] & 0xFE) != 0xE8) {
            i++;
            continue;
        }
        // The four bytes after the opcode are passed over even when they are
        // not converted: a conversion starting inside them would change the
        // top byte this decision read, and the decoder would decide otherwise.
        if (data[i + 4] != 0x00 && data[i + 4] != 0xFF) {
            i += 5;
            continue;
        }
        const uint32_t next = position + static_cast<uint32_t>(i) + 5;  // the instruction's end
        uint32_t value = ReadLittleEndian32(data + i + 1);
        value = encode ? value + next : value - next;
        value = (value & 0x01000000u) != 0 ? value | 0xFF000000u : value & 0x00FFFFFFu;
        for (int k = 0; k < 4; k++) data[i + 1 + k] = static_cast<uint8_t>(value >> (8 * k));
        i += 5;
    }
    // An opcode whose displacement is not all here waits for the next call.
    while (i < size && (data[i] & 0xFE) != 0xE8) i++;
    return i;
}

constexpr size_t kRangeSize = 9;

// A filtered part of the decoded block (the x86 filter, the only one).
struct FilterRange {
    uint32_t offset;
    uint32_t size;
};

// Checks the range record at `p`, which follows ranges ending at `*end`.
bool ReadRange(const uint8_t* p, uint32_t decodedSize, uint64_t* end, FilterRange* range) {
    const uint32_t offset = ReadBigEndian32(p + 1);
    const uint32_t size = ReadBigEndian32(p + 5);
    if (p[0] != kBlockFilterX86 || size == 0 || offset < *end || uint64_t{offset} + size > decodedSize) return false;
    *end = uint64_t{offset} + size;
    *range = {offset, size};
    return true;
}

// The fixed part of a header (everything but the ranges) from `length`
// bytes: 0, 6 or 7 as ReadBlockHeader; `properties` points at the LZMA
// properties in `bytes`.
uint32_t ReadFixedHeader(const uint8_t* bytes, size_t length, BlockHeader* header, const uint8_t** properties) {
    if (length < 1) return 7;
    const bool filtered = bytes[0] == kBlockFilterMark;
    if (length < (filtered ? kBlockFilterHeaderSize : kBlockHeaderSize)) return 7;
    const uint8_t* p = filtered ? bytes + 1 : bytes;
    unsigned lc, lp, pb;
    uint32_t dictionary;
    if (LzmaReadProperties(p, &lc, &lp, &pb, &dictionary) != 0) return 6;
    // Larger literal contexts multiply the decoder's tables; this codec never
    // writes them, so a header that asks for them is damaged.
    if (lc + lp > 4 || dictionary > kBlockMaxDictionary) return 6;
    header->decodedSize = ReadBigEndian32(p + kLzmaPropertiesSize);
    header->dictionarySize = dictionary;
    header->rangeCount = filtered ? ReadBigEndian32(bytes + kBlockHeaderSize + 1) : 0;
    // Ranges are not empty and do not overlap: no more than decoded bytes.
    if (header->rangeCount > header->decodedSize) return 6;
    const uint64_t size = filtered ? kBlockFilterHeaderSize + uint64_t{kRangeSize} * header->rangeCount : kBlockHeaderSize;
    if (size > 0xFFFFFFFFu) return 6;
    header->size = static_cast<uint32_t>(size);
    *properties = p;
    return 0;
}

size_t ReadMemory(void* context, void* buffer, size_t size) {
    MemoryBlockReader* reader = static_cast<MemoryBlockReader*>(context);
    size_t left = reader->position < reader->length ? reader->length - reader->position : 0;
    size_t n = std::min(size, left);
    if (n > 0) memcpy(buffer, reader->bytes + reader->position, n);
    reader->position += n;
    return n;
}

}  // namespace

BlockInput MemoryBlockInput(MemoryBlockReader* reader) { return BlockInput{ReadMemory, reader}; }

namespace {

size_t ReadPackageFile(void* context, void* buffer, size_t size) {
    return ReadItems(buffer, 1, size, static_cast<ArchiveFile*>(context));
}

}  // namespace

BlockInput ArchiveFileBlockInput(ArchiveFile* file) { return BlockInput{ReadPackageFile, file}; }

uint32_t ReadBlockHeader(const uint8_t* bytes, size_t length, BlockHeader* header) {
    if ((bytes == nullptr && length > 0) || header == nullptr) return 12;
    const uint8_t* properties;
    BlockHeader read;
    uint32_t result = ReadFixedHeader(bytes, length, &read, &properties);
    if (result != 0) return result;
    if (length < read.size) return 7;
    uint64_t end = 0;
    FilterRange range;
    for (uint32_t i = 0; i < read.rangeCount; i++) {
        if (!ReadRange(bytes + kBlockFilterHeaderSize + i * kRangeSize, read.decodedSize, &end, &range)) return 6;
    }
    *header = read;
    return 0;
}

namespace {

constexpr size_t kFilterBufferSize = 64 * 1024;

}  // namespace

size_t BlockDecodingMemory(const uint8_t* bytes, size_t length) {
    BlockHeader header;
    if (ReadBlockHeader(bytes, length, &header) != 0) return 0;
    const uint8_t* properties;
    ReadFixedHeader(bytes, length, &header, &properties);
    unsigned lc, lp, pb;
    uint32_t dictionary;
    LzmaReadProperties(properties, &lc, &lp, &pb, &dictionary);
    size_t memory = LzmaDecoderMemory(lc, lp, std::min(dictionary, header.decodedSize)) + kInputBufferSize;
    // The ranges' vector may hold twice its size while it grows.
    if (header.rangeCount > 0) memory += kFilterBufferSize + 2 * sizeof(FilterRange) * header.rangeCount;
    return memory;
}

size_t EncodeX86Branches(uint8_t* data, size_t size, uint32_t position) {
    return ConvertBranches(data, size, position, true);
}

size_t DecodeX86Branches(uint8_t* data, size_t size, uint32_t position) {
    return ConvertBranches(data, size, position, false);
}

bool IsX86Image(const void* bytes, size_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    if (p == nullptr || length < 0x40 || p[0] != 'M' || p[1] != 'Z') return false;
    const uint32_t pe = ReadLittleEndian32(p + 0x3C);
    if (pe > length || length - pe < 6) return false;
    if (memcmp(p + pe, "PE\0\0", 4) != 0) return false;
    const unsigned machine = p[pe + 4] | p[pe + 5] << 8;
    return machine == 0x014C || machine == 0x8664;
}

namespace {

// One decoding of a block: the entries in order of offset, which of them
// are receiving bytes, and the first failure.
class BlockDecoding {
public:
    BlockDecoding(const BlockEntry* entries, size_t count, const BlockSink* sink)
        : entries_(entries), count_(count), sink_(sink) {}
    ~BlockDecoding() {
        ReleaseLzmaDecoder(decoder_);
        free(input_);
        free(filtered_);
    }

    uint32_t Run(const BlockInput* input, uint32_t storedSize, bool wholeBlock) {
        try {
            finished_.assign(count_, false);
            crcs_.assign(count_, 0xFFFFFFFFu);
        } catch (const std::bad_alloc&) {
            return 1;  // nothing can be reported without the bookkeeping
        }
        try {
            return Decode(input, storedSize, wholeBlock);
        } catch (const std::bad_alloc&) {
            return FailRest(ARCHIVE_NO_MEMORY);
        }
    }

private:
    void Finish(size_t index, uint32_t result) {
        finished_[index] = true;
        if (result != 0 && failure_ == 0) failure_ = result;
        if (sink_->done != nullptr) sink_->done(sink_->context, index, result);
    }
    // Ends every entry not yet finished with `result`; returns the first
    // failure, which is `result` when nothing failed before.
    uint32_t FailRest(uint32_t result) {
        for (size_t i = 0; i < count_; i++) {
            if (!finished_[i]) Finish(i, result);
        }
        if (failure_ == 0) failure_ = result;
        return failure_;
    }
    // Starts the entries whose bytes begin before `end`; an empty one at or
    // before `end` finishes at once (its CRC must be 0).
    void Start(uint64_t end) {
        while (next_ < order_.size()) {
            const BlockEntry& entry = entries_[order_[next_]];
            if (entry.offset > end || (entry.offset == end && entry.size > 0)) break;
            if (entry.size == 0) {
                Finish(order_[next_], entry.crc == 0 ? 0u : static_cast<uint32_t>(ARCHIVE_CONTENT_CRC));
            } else {
                active_.push_back(order_[next_]);
            }
            next_++;
        }
    }
    // Hands the decoded bytes [position_, position_ + length) to the entries
    // they belong to. False when the sink cancels.
    bool Deliver(const uint8_t* bytes, size_t length);
    // Takes the decoder's next bytes, undoes the filters of the ranges they
    // lie in and delivers what is final. False when the sink cancels.
    bool Unfilter(const uint8_t* bytes, size_t length);
    bool Refill(const BlockInput* input);
    uint32_t Decode(const BlockInput* input, uint32_t storedSize, bool wholeBlock);

    const BlockEntry* entries_;
    size_t count_;
    const BlockSink* sink_;
    std::vector<size_t> order_;   // valid entries by offset
    size_t next_ = 0;             // first entry of order_ not yet started
    std::vector<size_t> active_;  // started, not finished
    std::vector<uint32_t> crcs_;
    std::vector<bool> finished_;
    uint32_t failure_ = 0;
    uint64_t position_ = 0;       // delivered bytes so far
    uint64_t decoded_ = 0;        // bytes out of the LZMA decoder so far
    std::vector<FilterRange> ranges_;
    size_t range_ = 0;            // first range not yet passed
    uint8_t* filtered_ = nullptr; // kFilterBufferSize: bytes [position_, decoded_)
    LzmaDecoder* decoder_ = nullptr;
    uint8_t* input_ = nullptr;
    size_t inputUsed_ = 0;
    size_t inputLength_ = 0;
    uint64_t storedLeft_ = 0;     // stored bytes not yet read
    bool readFailed_ = false;
};

bool BlockDecoding::Deliver(const uint8_t* bytes, size_t length) {
    uint64_t end = position_ + length;
    Start(end);
    for (size_t k = 0; k < active_.size();) {
        size_t index = active_[k];
        const BlockEntry& entry = entries_[index];
        uint64_t from = std::max<uint64_t>(entry.offset, position_);
        uint64_t to = std::min<uint64_t>(static_cast<uint64_t>(entry.offset) + entry.size, end);
        const uint8_t* piece = bytes + (from - position_);
        size_t pieceLength = static_cast<size_t>(to - from);
        crcs_[index] = UpdateCrc(crcs_[index], piece, pieceLength);
        if (sink_->data != nullptr && sink_->data(sink_->context, index, piece, pieceLength) != 0) return false;
        if (to == static_cast<uint64_t>(entry.offset) + entry.size) {
            Finish(index, ~crcs_[index] == entry.crc ? 0u : static_cast<uint32_t>(ARCHIVE_CONTENT_CRC));
            active_.erase(active_.begin() + static_cast<std::ptrdiff_t>(k));
        } else {
            k++;
        }
    }
    position_ = end;
    Start(end);
    return true;
}

bool BlockDecoding::Unfilter(const uint8_t* bytes, size_t length) {
    if (ranges_.empty()) {
        decoded_ += length;
        return Deliver(bytes, length);
    }
    while (length > 0) {
        // The filter converts in place: a copy, as the decoder's window is
        // its history. Bytes held back from the last call come first.
        size_t held = static_cast<size_t>(decoded_ - position_);
        size_t take = std::min(length, kFilterBufferSize - held);
        memcpy(filtered_ + held, bytes, take);
        bytes += take;
        length -= take;
        decoded_ += take;
        size_t final = 0;
        while (position_ + final < decoded_) {
            const uint64_t at = position_ + final;
            while (range_ < ranges_.size() && uint64_t{ranges_[range_].offset} + ranges_[range_].size <= at) range_++;
            if (range_ == ranges_.size() || at < ranges_[range_].offset) {
                final += static_cast<size_t>((range_ == ranges_.size() ? decoded_
                                                                       : std::min<uint64_t>(decoded_, ranges_[range_].offset)) - at);
                continue;
            }
            const FilterRange& range = ranges_[range_];
            const uint64_t end = std::min<uint64_t>(decoded_, uint64_t{range.offset} + range.size);
            size_t ready = DecodeX86Branches(filtered_ + final, static_cast<size_t>(end - at),
                                             static_cast<uint32_t>(at - range.offset));
            // The range's last bytes are final as they are.
            if (end == uint64_t{range.offset} + range.size) ready = static_cast<size_t>(end - at);
            final += ready;
            if (end == decoded_ && at + ready < end) break;
        }
        if (final > 0 && !Deliver(filtered_, final)) return false;
        memmove(filtered_, filtered_ + final, static_cast<size_t>(decoded_ - position_));
    }
    return true;
}

bool BlockDecoding::Refill(const BlockInput* input) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(storedLeft_, kInputBufferSize));
    size_t got = input->read(input->context, input_, n);
    inputUsed_ = 0;
    inputLength_ = std::min(got, n);
    storedLeft_ -= inputLength_;
    if (got < n) readFailed_ = true;
    return got >= n;
}

uint32_t BlockDecoding::Decode(const BlockInput* input, uint32_t storedSize, bool wholeBlock) {
    order_.reserve(count_);
    if (storedSize < kBlockHeaderSize) return FailRest(ARCHIVE_RECORD_CRC);
    uint8_t fixed[kBlockFilterHeaderSize];
    if (input->read(input->context, fixed, kBlockHeaderSize) != kBlockHeaderSize) return FailRest(ARCHIVE_READ_FAILED);
    size_t fixedLength = kBlockHeaderSize;
    if (fixed[0] == kBlockFilterMark) {
        const size_t more = kBlockFilterHeaderSize - kBlockHeaderSize;
        if (storedSize < kBlockFilterHeaderSize) return FailRest(ARCHIVE_RECORD_CRC);
        if (input->read(input->context, fixed + kBlockHeaderSize, more) != more) return FailRest(ARCHIVE_READ_FAILED);
        fixedLength = kBlockFilterHeaderSize;
    }
    BlockHeader header;
    const uint8_t* properties;
    if (ReadFixedHeader(fixed, fixedLength, &header, &properties) != 0 || header.size > storedSize) {
        return FailRest(ARCHIVE_RECORD_CRC);
    }
    const uint32_t decodedSize = header.decodedSize;
    const uint32_t dictionary = header.dictionarySize;
    // The ranges, a bounded piece at a time: a count that the block's bytes
    // do not back takes no more memory than the bytes read.
    uint64_t rangesEnd = 0;
    for (uint32_t done = 0; done < header.rangeCount;) {
        uint8_t records[64 * kRangeSize];
        const uint32_t n = std::min<uint32_t>(header.rangeCount - done, 64);
        if (input->read(input->context, records, n * kRangeSize) != n * kRangeSize) {
            return FailRest(ARCHIVE_READ_FAILED);
        }
        for (uint32_t k = 0; k < n; k++) {
            FilterRange range;
            if (!ReadRange(records + k * kRangeSize, decodedSize, &rangesEnd, &range)) {
                return FailRest(ARCHIVE_RECORD_CRC);
            }
            ranges_.push_back(range);
        }
        done += n;
    }

    // Entries outside the block fail now; the others wait for their bytes.
    uint64_t target = wholeBlock ? decodedSize : 0;
    for (size_t i = 0; i < count_; i++) {
        uint64_t end = static_cast<uint64_t>(entries_[i].offset) + entries_[i].size;
        if (end > decodedSize) {
            Finish(i, ARCHIVE_RECORD_CRC);
        } else {
            order_.push_back(i);
            target = std::max(target, end);
        }
    }
    std::stable_sort(order_.begin(), order_.end(),
                     [this](size_t a, size_t b) { return entries_[a].offset < entries_[b].offset; });
    Start(0);
    if (target == 0 && !wholeBlock) return failure_;
    // The filter holds back up to 4 bytes of a range until the bytes after
    // them are decoded: decode that far past the last byte wanted.
    for (const FilterRange& range : ranges_) {
        const uint64_t end = uint64_t{range.offset} + range.size;
        if (range.offset < target && target < end) target = std::min(end, target + 4);
    }

    uint32_t error = 0;
    uint32_t window = static_cast<uint32_t>(std::min<uint64_t>(dictionary, target));
    decoder_ = CreateLzmaDecoder(properties, window, &error);
    input_ = static_cast<uint8_t*>(malloc(kInputBufferSize));
    if (decoder_ == nullptr || input_ == nullptr) return FailRest(decoder_ == nullptr ? error : ARCHIVE_NO_MEMORY);
    if (!ranges_.empty()) {
        filtered_ = static_cast<uint8_t*>(malloc(kFilterBufferSize));
        if (filtered_ == nullptr) return FailRest(ARCHIVE_NO_MEMORY);
    }
    storedLeft_ = storedSize - header.size;

    bool ended = false;
    while (decoded_ < target || (wholeBlock && !ended)) {
        if (inputUsed_ == inputLength_ && storedLeft_ > 0 && !Refill(input) && inputLength_ == 0) {
            return FailRest(ARCHIVE_READ_FAILED);
        }
        size_t available = inputLength_ - inputUsed_;
        const uint8_t* output;
        size_t produced;
        size_t consumed = available;
        uint32_t result = RunLzmaDecoder(decoder_, input_ + inputUsed_, &consumed,
                                         static_cast<size_t>(target - decoded_), wholeBlock, &output, &produced, &ended);
        inputUsed_ += consumed;
        if (produced > 0 && !Unfilter(output, produced)) return FailRest(ARCHIVE_ABORTED);
        if (result != 0) return FailRest(ARCHIVE_CONTENT_CRC);
        if (produced == 0 && consumed == 0 && !ended) {
            // No progress: the stream wants more than the block holds (or the
            // input ended early), or the decoder is stuck on damaged data.
            bool starved = inputUsed_ == inputLength_;
            if (starved && readFailed_) return FailRest(ARCHIVE_READ_FAILED);
            if (starved && storedLeft_ > 0) continue;
            return FailRest(ARCHIVE_CONTENT_CRC);
        }
    }
    // A whole block must use its stored bytes exactly: more means damage.
    if (wholeBlock && (inputUsed_ != inputLength_ || storedLeft_ != 0)) return FailRest(ARCHIVE_CONTENT_CRC);
    return failure_;  // every entry ended when the decoding passed its end
}

}  // namespace

uint32_t DecodeBlock(const BlockInput* input, uint32_t storedSize, const BlockEntry* entries, size_t count,
                     bool wholeBlock, const BlockSink* sink) {
    if (input == nullptr || input->read == nullptr || (entries == nullptr && count > 0) || sink == nullptr) return 12;
    BlockDecoding decoding(entries, count, sink);
    return decoding.Run(input, storedSize, wholeBlock);
}
