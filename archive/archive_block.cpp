// Solid blocks: planning which contents share a block, encoding blocks (on
// several threads, byte-identical for any number), and decoding one block
// into the entries that lie in it. The LZMA codec itself is reached only
// through archive_lzma.h. Nothing here touches the process-wide ArchiveError:
// results are returned, so blocks decode on several threads at once.
#include "archive/archive_block.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "archive/archive.h"
#include "archive_internal.h"
#include "archive_lzma.h"

namespace {

constexpr size_t kInputBufferSize = 64 * 1024;

// The extension of a name's last component, ASCII letters folded.
std::string Extension(const char* name) {
    const char* component = name;
    for (const char* c = name; *c != '\0'; c++) {
        if (*c == '\\' || *c == '/') component = c + 1;
    }
    const char* dot = strrchr(component, '.');
    std::string extension(dot == nullptr ? "" : dot + 1);
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return extension;
}

uint32_t ReadBigEndian32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

bool SettingsValid(const BlockSettings* settings) {
    return settings != nullptr && settings->dictionarySize >= kBlockMinDictionary &&
           settings->dictionarySize <= kBlockMaxDictionary && settings->level <= 9;
}

}  // namespace

uint32_t PlanBlocks(const BlockPlanItem* items, size_t count, uint32_t blockSize, BlockPlan* plan) {
    if ((items == nullptr && count > 0) || blockSize == 0 || plan == nullptr) return 12;
    for (size_t i = 0; i < count; i++) {
        int32_t same = items[i].sameAs;
        if (items[i].name == nullptr) return 12;
        if (same >= 0 && (static_cast<size_t>(same) >= i || items[same].size != items[i].size)) return 12;
        if (same < -1) return 12;
    }
    try {
        struct Key {
            std::string extension;
            const char* name;
            uint32_t index;
        };
        std::vector<Key> keys;
        for (size_t i = 0; i < count; i++) {
            if (items[i].sameAs < 0 && items[i].size > 0) {
                keys.push_back({Extension(items[i].name), items[i].name, static_cast<uint32_t>(i)});
            }
        }
        std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
            if (a.extension != b.extension) return a.extension < b.extension;
            int names = strcmp(a.name, b.name);
            if (names != 0) return names < 0;
            return a.index < b.index;
        });

        plan->blocks.clear();
        plan->decodedSizes.clear();
        plan->itemBlock.assign(count, kNoBlock);
        plan->itemOffset.assign(count, 0);
        uint64_t filled = 0;
        for (const Key& key : keys) {
            uint32_t size = items[key.index].size;
            if (plan->blocks.empty() || (filled > 0 && filled + size > blockSize)) {
                plan->blocks.emplace_back();
                plan->decodedSizes.push_back(0);
                filled = 0;
            }
            plan->itemBlock[key.index] = static_cast<uint32_t>(plan->blocks.size() - 1);
            plan->itemOffset[key.index] = static_cast<uint32_t>(filled);
            plan->blocks.back().push_back(key.index);
            filled += size;
            plan->decodedSizes.back() = static_cast<uint32_t>(filled);
        }
        // A copy follows its original, which is earlier and so already placed.
        for (size_t i = 0; i < count; i++) {
            int32_t same = items[i].sameAs;
            if (same >= 0) {
                plan->itemBlock[i] = plan->itemBlock[same];
                plan->itemOffset[i] = plan->itemOffset[same];
            }
        }
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return 0;
}

uint32_t EncodeBlock(const BlockContent* contents, size_t count, const BlockSettings* settings,
                     std::vector<uint8_t>* block, std::vector<uint32_t>* offsets) {
    if ((contents == nullptr && count > 0) || block == nullptr || !SettingsValid(settings)) return 12;
    uint64_t total = 0;
    for (size_t i = 0; i < count; i++) {
        if (contents[i].bytes == nullptr && contents[i].length > 0) return 12;
        total += contents[i].length;
    }
    if (total > 0xFFFFFFFFu) return 22;
    try {
        if (offsets != nullptr) {
            offsets->clear();
            uint32_t offset = 0;
            for (size_t i = 0; i < count; i++) {
                offsets->push_back(offset);
                offset += static_cast<uint32_t>(contents[i].length);
            }
        }
        std::vector<LzmaPart> parts;
        for (size_t i = 0; i < count; i++) parts.push_back({contents[i].bytes, contents[i].length});
        block->clear();
        uint32_t result =
            LzmaEncodeParts(parts.data(), parts.size(), settings->dictionarySize, settings->level, block);
        if (result != 0) return result;
        const uint8_t size[4] = {static_cast<uint8_t>(total >> 24), static_cast<uint8_t>(total >> 16),
                                 static_cast<uint8_t>(total >> 8), static_cast<uint8_t>(total)};
        block->insert(block->begin() + kLzmaPropertiesSize, size, size + 4);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return 0;
}

uint32_t EncodeBlocks(const BlockJob* jobs, size_t count, const BlockSettings* settings, uint32_t threads,
                      std::vector<std::vector<uint8_t>>* blocks) {
    if ((jobs == nullptr && count > 0) || blocks == nullptr || !SettingsValid(settings)) return 12;
    std::vector<uint32_t> results;
    try {
        blocks->assign(count, std::vector<uint8_t>());
        results.assign(count, 0);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    // Each thread takes the next job by index and writes only its own slot,
    // so the order in which jobs finish never shows in the output.
    std::atomic<size_t> next{0};
    auto work = [&]() {
        for (size_t i = next++; i < count; i = next++) {
            results[i] = EncodeBlock(jobs[i].contents, jobs[i].count, settings, &(*blocks)[i], nullptr);
        }
    };
    std::vector<std::thread> workers;
    size_t extra = threads > 1 ? std::min<size_t>(threads, count) : 0;
    for (size_t t = 1; t < extra; t++) {
        try {
            workers.emplace_back(work);
        } catch (const std::exception&) {
            break;  // fewer threads: the caller's thread does the rest
        }
    }
    work();
    for (std::thread& worker : workers) worker.join();
    for (uint32_t result : results) {
        if (result != 0) return result;
    }
    return 0;
}

namespace {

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

uint32_t ReadBlockHeader(const uint8_t* header, uint32_t* decodedSize, uint32_t* dictionarySize) {
    unsigned lc, lp, pb;
    uint32_t dictionary;
    if (LzmaReadProperties(header, &lc, &lp, &pb, &dictionary) != 0) return 6;
    // Larger literal contexts multiply the decoder's tables; this codec never
    // writes them, so a header that asks for them is damaged.
    if (lc + lp > 4 || dictionary > kBlockMaxDictionary) return 6;
    if (decodedSize != nullptr) *decodedSize = ReadBigEndian32(header + kLzmaPropertiesSize);
    if (dictionarySize != nullptr) *dictionarySize = dictionary;
    return 0;
}

size_t BlockDecodingMemory(const uint8_t* header) {
    unsigned lc, lp, pb;
    uint32_t dictionary, decoded;
    if (ReadBlockHeader(header, &decoded, nullptr) != 0) return 0;
    LzmaReadProperties(header, &lc, &lp, &pb, &dictionary);
    return LzmaDecoderMemory(lc, lp, std::min(dictionary, decoded)) + kInputBufferSize;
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
    uint64_t position_ = 0;       // decoded bytes so far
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
    uint8_t header[kBlockHeaderSize];
    if (input->read(input->context, header, sizeof header) != sizeof header) return FailRest(ARCHIVE_READ_FAILED);
    uint32_t decodedSize, dictionary;
    if (ReadBlockHeader(header, &decodedSize, &dictionary) != 0) return FailRest(ARCHIVE_RECORD_CRC);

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

    uint32_t error = 0;
    uint32_t window = static_cast<uint32_t>(std::min<uint64_t>(dictionary, target));
    decoder_ = CreateLzmaDecoder(header, window, &error);
    input_ = static_cast<uint8_t*>(malloc(kInputBufferSize));
    if (decoder_ == nullptr || input_ == nullptr) return FailRest(decoder_ == nullptr ? error : ARCHIVE_NO_MEMORY);
    storedLeft_ = storedSize - kBlockHeaderSize;

    bool ended = false;
    while (position_ < target || (wholeBlock && !ended)) {
        if (inputUsed_ == inputLength_ && storedLeft_ > 0 && !Refill(input) && inputLength_ == 0) {
            return FailRest(ARCHIVE_READ_FAILED);
        }
        size_t available = inputLength_ - inputUsed_;
        const uint8_t* output;
        size_t produced;
        size_t consumed = available;
        uint32_t result = RunLzmaDecoder(decoder_, input_ + inputUsed_, &consumed,
                                         static_cast<size_t>(target - position_), wholeBlock, &output, &produced, &ended);
        inputUsed_ += consumed;
        if (produced > 0 && !Deliver(output, produced)) return FailRest(ARCHIVE_ABORTED);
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
