// The process-wide last-error code ArchiveError. In a file of its own so
// that every layer of the library (files, records, decoding, extraction,
// opening) sets it without depending on another. Atomic only so that
// extractions of different archives on several threads do not race on it:
// it stays one value for the whole process.
#include <atomic>

#include "archive/archive.h"

namespace {

std::atomic<uint32_t> archiveError{0};

}  // namespace

uint32_t GetArchiveError() { return archiveError; }

uint32_t SetArchiveError(uint32_t code) {
    return archiveError.exchange(code);
}

int ResetArchiveError() {
    archiveError = 0;
    return 1;
}
