// Solid blocks, the writing side: planning which contents share a block and
// encoding blocks (on several threads, byte-identical for any number). Kept
// apart from the decoder (archive_block.cpp) so that a program that only
// reads, such as a setup program on the SDK, links neither this nor the LZMA
// encoder behind it. Results are returned, never put in ArchiveError.
#include "archive/archive_block.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "archive_lzma.h"

namespace {

// The extension of a name's last component, ASCII letters folded.
std::string Extension(const char* name) {
    // The last component starts after the last slash or backslash, so a dot in a directory name is
    // never taken: "dir.d/readme" gives an empty extension, and "a/B.TXT" gives "txt".
    const char* component = name;
    for (const char* c = name; *c != '\0'; c++) {
        if (*c == '\\' || *c == '/') component = c + 1;
    }
    // strrchr takes the last dot, so "x.tar.gz" gives "gz"; a name ending in a dot gives an empty
    // extension.
    const char* dot = strrchr(component, '.');
    std::string extension(dot == nullptr ? "" : dot + 1);
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return extension;
}

// Most significant byte first, the order ReadBigEndian32 in the decoder reads back.
void AppendBigEndian32(std::vector<uint8_t>* out, uint32_t value) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                              static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    out->insert(out->end(), bytes, bytes + 4);
}

// The dictionary must lie within the bounds the decoder accepts (ReadFixedHeader rejects one above
// kBlockMaxDictionary), and the level must be 0 to 9.
bool SettingsValid(const BlockSettings* settings) {
    return settings != nullptr && settings->dictionarySize >= kBlockMinDictionary &&
           settings->dictionarySize <= kBlockMaxDictionary && settings->level <= 9;
}

}  // namespace

uint32_t PlanBlocks(const BlockPlanItem* items, size_t count, uint32_t blockSize, BlockPlan* plan) {
    // A copy must name an earlier item of the same size; this lets the placing loop below copy a
    // block and offset that are already set.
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
            // Only originals with content get a key; empty items and copies are left out here, and
            // empty items keep kNoBlock and offset 0.
            if (items[i].sameAs < 0 && items[i].size > 0) {
                keys.push_back({Extension(items[i].name), items[i].name, static_cast<uint32_t>(i)});
            }
        }
        // Grouping by extension puts similar contents side by side. The index breaks ties, so the
        // unstable std::sort still gives one order for any input.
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
            // A new block opens when the next item would overflow a block that is not empty. An
            // item larger than blockSize still goes alone into a block: with blockSize 100 and
            // sizes 60, 50, 150, the blocks are [60], [50], [150].
            if (plan->blocks.empty() || (filled > 0 && filled + size > blockSize)) {
                plan->blocks.emplace_back();
                plan->decodedSizes.push_back(0);
                filled = 0;
            }
            plan->itemBlock[key.index] = static_cast<uint32_t>(plan->blocks.size() - 1);
            plan->itemOffset[key.index] = static_cast<uint32_t>(filled);
            plan->blocks.back().push_back(key.index);
            filled += size;
            // Before the add, filled is 0 or at most blockSize - size, so the sum fits in 32 bits.
            plan->decodedSizes.back() = static_cast<uint32_t>(filled);
        }
        // A copy follows its original, which is earlier and so already placed.
        for (size_t i = 0; i < count; i++) {
            int32_t same = items[i].sameAs;
            if (same >= 0) {
                // A copy gets the same block and offset as its original, so both name the same
                // decoded bytes.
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
    // 12 marks a bad argument, as in the decoder's entry points.
    if ((contents == nullptr && count > 0) || block == nullptr || !SettingsValid(settings)) return 12;
    uint64_t total = 0;
    for (size_t i = 0; i < count; i++) {
        if (contents[i].bytes == nullptr && contents[i].length > 0) return 12;
        total += contents[i].length;
    }
    // The header stores the decoded size in 32 bits, so larger totals fail with 22; this also
    // keeps the offset sums below from wrapping.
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
        // Program images are encoded filtered, from copies: the contents
        // are the caller's.
        std::vector<LzmaPart> parts;
        std::vector<std::vector<uint8_t>> copies;
        std::vector<uint8_t> ranges;
        uint32_t rangeCount = 0;
        uint32_t offset = 0;
        for (size_t i = 0; i < count; i++) {
            const uint8_t* bytes = static_cast<const uint8_t*>(contents[i].bytes);
            const size_t length = contents[i].length;
            // Each filtered range starts converting at position 0, the same base the decoder uses
            // (at - range.offset). Ranges come in rising, non-overlapping order and each is at
            // least 0x40 bytes long, which satisfies ReadRange. Bytes that EncodeX86Branches
            // leaves unconverted at the end stay as they are, and the decoder also treats a
            // range's last bytes as final.
            if (settings->x86Filter && IsX86Image(bytes, length)) {
                copies.emplace_back(bytes, bytes + length);
                EncodeX86Branches(copies.back().data(), length, 0);
                bytes = copies.back().data();
                ranges.push_back(kBlockFilterX86);
                AppendBigEndian32(&ranges, offset);
                AppendBigEndian32(&ranges, static_cast<uint32_t>(length));
                rangeCount++;
            }
            parts.push_back({bytes, length});
            offset += static_cast<uint32_t>(length);
        }
        block->clear();
        uint32_t result =
            LzmaEncodeParts(parts.data(), parts.size(), settings->dictionarySize, settings->level, block);
        if (result != 0) return result;
        // The swap frees the filtered copies once LZMA has consumed them, before the header is
        // built.
        std::vector<std::vector<uint8_t>>().swap(copies);
        std::vector<uint8_t> header;
        // The header is an optional filter mark, then the LZMA properties taken from the front of
        // the encoder's output, the decoded size, and when filtered the range count and 9-byte
        // records. This is the layout that ReadFixedHeader and ReadRange parse.
        if (rangeCount > 0) header.push_back(kBlockFilterMark);
        header.insert(header.end(), block->begin(), block->begin() + kLzmaPropertiesSize);
        AppendBigEndian32(&header, static_cast<uint32_t>(total));
        if (rangeCount > 0) {
            AppendBigEndian32(&header, rangeCount);
            header.insert(header.end(), ranges.begin(), ranges.end());
        }
        // The properties move from the stream into the header, so the block begins with the
        // header.
        block->erase(block->begin(), block->begin() + kLzmaPropertiesSize);
        block->insert(block->begin(), header.begin(), header.end());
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
        // Presizing the slots means no worker ever resizes a shared vector.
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
    // The caller's thread counts as one of the threads: threads 4 with count 10 starts 3 workers,
    // threads 8 with count 2 starts 1, and threads 0 or 1 starts none.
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
    // The first failure by job index is returned, not the first in time, so the result does not
    // depend on scheduling.
    for (uint32_t result : results) {
        if (result != 0) return result;
    }
    return 0;
}
