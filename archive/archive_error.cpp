// The process-wide last-error code ArchiveError. In a file of its own so
// that every layer of the library (files, records, decoding, extraction,
// opening) sets it without depending on another.
#include "archive/archive.h"

namespace {

uint32_t archiveError = 0;

}  // namespace

uint32_t GetArchiveError() { return archiveError; }

uint32_t SetArchiveError(uint32_t code) {
    uint32_t previous = archiveError;
    archiveError = code;
    return previous;
}

int ResetArchiveError() {
    archiveError = 0;
    return 1;
}
