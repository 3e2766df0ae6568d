// Where a signed executable's package ends: the certificate table of a PE
// image (data directory 4, the Authenticode signature) is appended behind
// everything else in the file, so a signature pushes the package's end
// record away from the file's end. The locating scan then starts at the
// table instead of at the end of the file.
//
// This header must not include <windows.h>.
#ifndef ARCHIVE_ARCHIVE_LOCATE_PE_H
#define ARCHIVE_ARCHIVE_LOCATE_PE_H

struct ArchiveFile;

// When `file` (of `fileSize` bytes) is a PE image (PE32 or PE32+) whose
// certificate table is not empty and ends exactly at the end of the file,
// returns the file offset at which the table begins; otherwise -1 (not an
// executable, not signed, a table that ends before or beyond the end of the
// file, a header that cannot be read). Reads only
// the image headers; leaves the stream position undefined. Sets no
// ArchiveError.
long FindCertificateTable(ArchiveFile* file, long fileSize);

#endif
