// The allocator behind the reader's own blocks (see SetArchiveAllocator).
#include <cstdlib>
#include <cstring>

#include "archive/archive.h"
#include "archive_internal.h"

namespace {

// Starts as malloc. SetArchiveAllocator replaces it, and passing nullptr restores malloc, so there
// is never a null pointer to call.
void* (*allocator)(size_t size) = malloc;

}  // namespace

void SetArchiveAllocator(void* (*allocate)(size_t size)) { allocator = allocate != nullptr ? allocate : malloc; }

void* ArchiveAllocate(size_t size) { return allocator(size); }

void* ArchiveAllocateZeroed(size_t size) {
    void* block = allocator(size);
    // Zeroes the block only when the allocation succeeded; a failure returns nullptr as it came.
    if (block != nullptr) memset(block, 0, size);
    return block;
}
