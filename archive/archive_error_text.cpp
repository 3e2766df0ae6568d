// Texts of the ArchiveError codes for messages meant for people.
#include "archive/archive.h"

// Turns a code from GetArchiveError, or one that ExtractEntryWith returns directly, into a fixed
// text for people by switching over the known codes, and gives "unknown error" for any other
// value; each result is a string literal, so it stays valid for the whole process and the caller
// must not free it.
const char* ArchiveErrorText(uint32_t code) {
    switch (code) {
        case ARCHIVE_OK: return "no error";
        case ARCHIVE_NO_MEMORY: return "out of memory";
        case ARCHIVE_ABORTED: return "aborted: the data is cut short or damaged, or a volume is missing";
        case ARCHIVE_BAD_METHOD: return "unsupported compression method";
        case ARCHIVE_CONTENT_CRC: return "the content does not match its size or CRC";
        case ARCHIVE_RECORD_CRC: return "a package record is damaged";
        case ARCHIVE_READ_FAILED: return "a package record is cut short, or a read failed";
        case ARCHIVE_WRITE_FAILED: return "cannot write the output file";
        case ARCHIVE_NOT_FOUND: return "no package found in the file";
        case ARCHIVE_INVALID_OBJECT: return "invalid archive object";
        case ARCHIVE_CANNOT_OPEN: return "cannot open the file";
        case ARCHIVE_NO_ENTRY: return "entry not found";
        case ARCHIVE_BAD_FLAG: return "unsupported open flag";
        case ARCHIVE_BUSY: return "an extraction is already running on this archive";
        case ARCHIVE_VOLUME_TOO_SMALL: return "the volume size is too small for an entry";
        case ARCHIVE_TOO_LARGE: return "larger than the package format allows";
        default: return "unknown error";
    }
}
