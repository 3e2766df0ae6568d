/* qstpkg: the package library for setup programs, as a C interface.
 *
 * A setup program started by the bootstrap receives the installer's path
 * after "/b" on its command line. With this library it opens that installer
 * (or any package file), walks the entries, and writes the product's files
 * where they belong: one entry to a path of its choice, or every entry below
 * a stored root (such as "C:\Program Files\Example") into a folder of its
 * choice.
 *
 * The header compiles as C (C99) and as C++. It includes no <windows.h>.
 *
 * Conventions
 * - Every operation returns a QstResult: QST_OK (0) on success, a code
 *   otherwise; QstErrorText gives a sentence for each code. There is no
 *   hidden last-error state: a failure is described completely by the code
 *   the call returned (and, for extractions, by the last entry reported to
 *   the progress callback).
 * - Narrow paths (char) are in the Windows ANSI code page on Windows and
 *   handed to the system unchanged elsewhere. Wide paths (wchar_t) are
 *   UTF-16 on Windows and are converted to UTF-8 elsewhere. Entry names are
 *   stored in the Windows ANSI code page, as the packaging tool writes them.
 * - A QstPackage is used by one thread at a time. Different packages are
 *   independent of each other.
 * - A handle is checked by every call: one already closed, or a value that
 *   never was a handle, gives QST_INVALID_HANDLE (QstEntryCount: 0), also
 *   when a later open got the same memory; it never reaches a released or
 *   another package.
 *
 * Linking
 * - Windows (i686): the static library libqstpkg.a, or the DLL qstpkg.dll
 *   with its import library libqstpkg.dll.a (define QSTPKG_DLL before
 *   including this header when you link the DLL).
 * - Linux: the static library libqstpkg.a.
 * - The static library needs zlib and the C++ runtime at link time:
 *   `pkg-config --libs --static qstpkg`, or CMake's
 *   `find_package(qstpkg)` with the target `qstpkg::qstpkg`.
 */
#ifndef QSTPKG_H
#define QSTPKG_H

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#if defined(_WIN32) && defined(QSTPKG_BUILDING_DLL)
#define QSTPKG_API __declspec(dllexport)
#elif defined(_WIN32) && defined(QSTPKG_DLL)
#define QSTPKG_API __declspec(dllimport)
#else
#define QSTPKG_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Results. Codes 1 to 20 are the package library's own and carry the same
 * numbers as the bootstrap's messages (B109-%u ...); codes from 100 on
 * belong to this interface. */
typedef enum QstResult {
    QST_OK = 0,
    QST_NO_MEMORY = 1,
    QST_DAMAGED_DATA = 2,      /* an entry's data is damaged or cut short */
    QST_BAD_METHOD = 4,        /* an entry uses an unknown compression method */
    QST_CONTENT_CRC = 5,       /* an entry's content does not match its size or CRC */
    QST_RECORD_CRC = 6,        /* a record of the package is damaged */
    QST_RECORD_CUT = 7,        /* a record of the package is cut short */
    QST_WRITE_FAILED = 8,      /* a file cannot be created or written (disk full, no rights) */
    QST_NO_PACKAGE = 11,       /* the file holds no package */
    QST_INVALID_HANDLE = 12,   /* no package handle: null, closed, or never one */
    QST_CANNOT_OPEN = 13,      /* the package file cannot be opened */
    QST_NO_ENTRY = 14,         /* no such entry (index out of range, name not found) */
    QST_BUSY = 20,             /* an extraction runs on this package (called from its callback) */
    QST_CANCELLED = 100,       /* the progress callback asked to stop */
    QST_BAD_ARGUMENT = 101,    /* a null pointer or an empty path or root */
    QST_UNSAFE_NAME = 102,     /* an entry's name would lead outside the target folder */
    QST_LINK_IN_TARGET = 103,  /* a link or reparse point lies in the target's path */
    QST_BAD_PATH = 104,        /* a path that the system cannot take (not representable, too long) */
    QST_ACCESS_DENIED = 105,   /* the target cannot be written for lack of rights */
    QST_DISK_FULL = 106,       /* the target's disk is full */
    QST_NAME_CLASH = 107,      /* two entries of a tree would be written to the same path */
    QST_MISSING_VOLUME = 108   /* a further volume of the package is not beside the first */
} QstResult;

/* A sentence in English for `code` ("the package is damaged ..."); never
 * null, also for codes that are not listed ("unknown error"). Static text. */
QSTPKG_API const char* QstErrorText(int code);

/* One open package; opaque. */
typedef struct QstPackage QstPackage;

/* Opens the package in the file `path`: a package file, or an installer
 * (the bootstrap followed by a package). Read-only; nothing is created. As
 * the library names first volumes, ".DUV" is appended to a path whose last
 * component has no extension. A package split into volumes finds volume n
 * beside the first as "<first without extension>_n.DUV".
 * On QST_OK *package is a new handle for QstClosePackage; otherwise it is
 * null and the result is QST_BAD_ARGUMENT, QST_BAD_PATH, QST_CANNOT_OPEN,
 * QST_NO_PACKAGE, QST_RECORD_CRC, QST_RECORD_CUT or QST_NO_MEMORY, and for
 * a package in volumes QST_MISSING_VOLUME or QST_DAMAGED_DATA
 * (QstOpenVolumes). */
QSTPKG_API int QstOpenPackage(const char* path, QstPackage** package);
QSTPKG_API int QstOpenPackageW(const wchar_t* path, QstPackage** package);

/* QstOpenPackage, telling which volume is missing. A package whose first
 * volume's header says it goes on (the package writer marks every volume
 * but the last; an installer written with qstpack installer --split) is
 * read whole at the open: every further volume must be there beside the
 * first, else QST_MISSING_VOLUME with its number in *missing (the file's
 * name by the rule above), so that the caller can ask for it and open
 * again. A further volume that is no package, or not that volume of this
 * package (its number, the first volume's time, the entry the one before
 * left unfinished), is refused as QST_DAMAGED_DATA and never followed.
 * The entries are then those of all volumes, each entry's pieces joined
 * (QstEntryInfo describes its first piece). A package without that mark
 * lists its first volume's entries, and an entry that goes on is followed
 * at extraction into the next volume when its file exists. `missing` may
 * be null; it is 0 unless the result is QST_MISSING_VOLUME. Other results
 * as QstOpenPackage. New in this version. */
QSTPKG_API int QstOpenVolumes(const char* path, QstPackage** package, unsigned* missing);
QSTPKG_API int QstOpenVolumesW(const wchar_t* path, QstPackage** package, unsigned* missing);

/* Closes the package and releases the handle. The entry names handed out
 * by QstGetEntry are released with it. QST_OK; QST_INVALID_HANDLE, and
 * nothing done, for null, a handle already closed or a value that is no
 * handle; QST_BUSY, and the package stays open, from inside an extraction's
 * progress callback on this package. */
QSTPKG_API int QstClosePackage(QstPackage* package);

/* The number of entries, in directory order; 0 for an invalid handle. */
QSTPKG_API size_t QstEntryCount(const QstPackage* package);

/* What the directory says about one entry. */
typedef struct QstEntryInfo {
    const char* name;        /* long name, or the short name when it has none */
    const char* shortName;   /* 8.3 name, with its path */
    uint64_t size;           /* content bytes */
    uint64_t storedSize;     /* stored bytes in the first volume (of its whole block, for method 14) */
    uint32_t method;         /* 0 stored, 4 zlib, 14 in a solid LZMA block */
    int64_t modifiedTime;    /* last-write time, seconds since 1970 */
    uint32_t attributes;     /* Windows attribute bits (0x01 read-only, 0x20 archive ...) */
    uint32_t crc;            /* CRC-32 of the content */
    uint32_t continues;      /* 1 when the entry goes on in the next volume */
} QstEntryInfo;

/* Fills *info for entry `index` (0 to count - 1). The names stay valid
 * until the package is closed. QST_OK, QST_INVALID_HANDLE, QST_BAD_ARGUMENT
 * or QST_NO_ENTRY. */
QSTPKG_API int QstGetEntry(const QstPackage* package, size_t index, QstEntryInfo* info);

/* The index of the first entry whose long or short name equals `name`
 * (compared without regard to case, no wildcards). QST_OK, QST_NO_ENTRY,
 * QST_INVALID_HANDLE or QST_BAD_ARGUMENT. */
QSTPKG_API int QstFindEntry(const QstPackage* package, const char* name, size_t* index);

/* The deepest folder that holds every entry with a path, as stored
 * ("C:\Program Files\Example"): the default install folder of a product.
 * Written into `buffer` of `size` bytes with its terminator. QST_OK;
 * QST_NO_ENTRY when no entry has a path; QST_BAD_PATH when it does not fit;
 * QST_INVALID_HANDLE or QST_BAD_ARGUMENT. */
QSTPKG_API int QstGetCommonRoot(const QstPackage* package, char* buffer, size_t size);

/* Progress of an extraction, reported to a QstProgress callback: once when
 * an entry starts (entryDone 0), as its content is written, and once when
 * it is complete (entryDone == entrySize). With QST_REPORT_REMOVAL, also
 * while what the call wrote is removed after a failure or a cancel
 * (`removing`). */
typedef struct QstProgressInfo {
    size_t entry;            /* index of the entry */
    const char* name;        /* its stored name */
    uint64_t entryDone;      /* its content bytes written so far */
    uint64_t entrySize;
    uint64_t done;           /* content bytes written by this call so far */
    uint64_t total;          /* content bytes this call writes in all */
    size_t entriesDone;      /* entries completed by this call */
    size_t entriesTotal;
    /* Nonzero while what this call wrote is removed after a failure or a
     * cancel (QST_REPORT_REMOVAL): `name` is then the stored name of the
     * file or folder just removed (the call's `root` for the target folder
     * and the folders above it that the call made), `entry` its entry's
     * index (SIZE_MAX for a folder), entryDone and entrySize 0; `done` and
     * `entriesDone` fall from where they stood to 0 in step with the files
     * and folders removed, against the same totals, so that a gauge drawn
     * from them runs backwards. The last report has both at 0. The
     * callback's return value is then ignored. Always 0 otherwise. New in
     * this version: the library allocates the structure, so a caller built
     * against the earlier header reads what it knows. */
    int removing;
    /* Nonzero in the one report that completes an entry (its file checked
     * and in place; entriesDone counts it), 0 in every other. New in this
     * version, as `removing`. */
    int complete;
    /* With `complete`: the entry's content hash (QstAddContentHash from
     * QST_CONTENT_HASH_START over its bytes), taken from the bytes as they
     * were written, so that a setup program records it without reading the
     * file back. 0 otherwise. */
    uint64_t contentHash;
} QstProgressInfo;

/* Called on the thread that called the extraction, one call at a time, also
 * while other threads extract entries (QstSetExtractThreads): the reports of
 * entries written side by side then interleave, and `done` and
 * `entriesDone` only grow (until removal reports begin). Return 0 to go on,
 * any other value to stop: every thread of the extraction stops, which then
 * ends with QST_CANCELLED and removes what it wrote, as after any failure.
 * Without QST_REPORT_REMOVAL there is no report after the one that asked
 * to stop, nor after a failure. A call that keeps the caller's thread for
 * more than 50 ms (a question to the user) holds the other threads at their
 * next report until it returns: they create and write nothing more
 * meanwhile. The callback must not start another extraction on the same
 * package (QST_BUSY). */
typedef int (*QstProgress)(void* context, const QstProgressInfo* info);

/* Writes entry `index` to the file `path` (created, or replaced when it
 * exists), with the entry's last-write time and attribute bits (read-only,
 * hidden, system, archive), and checks its CRC. A free `path` is written in
 * place. When something is there, the content goes into a new file beside
 * `path` first ("<name>.<n>.qsttmp", never an existing one) and takes the place of
 * `path` only when it is complete and correct. On any failure `path` is left
 * as it was: the new file is removed. A link or reparse point at `path` is
 * refused (QST_LINK_IN_TARGET), never followed; a folder there gives
 * QST_WRITE_FAILED. The folder that holds `path` must exist. An entry that
 * goes on into a volume file that does not exist gives QST_DAMAGED_DATA (the
 * file is never created). A full disk is QST_DISK_FULL whether the create, a
 * write or the last flush meets it.
 * `progress` may be null. Results: QST_OK; QST_CANCELLED; QST_DAMAGED_DATA,
 * QST_BAD_METHOD, QST_CONTENT_CRC, QST_RECORD_CRC, QST_RECORD_CUT (the
 * package); QST_WRITE_FAILED, QST_ACCESS_DENIED, QST_DISK_FULL,
 * QST_LINK_IN_TARGET, QST_BAD_PATH (the target); QST_NO_ENTRY, QST_BUSY, QST_INVALID_HANDLE, QST_BAD_ARGUMENT,
 * QST_NO_MEMORY. */
QSTPKG_API int QstExtractEntry(QstPackage* package, size_t index, const char* path, QstProgress progress,
                               void* context);
QSTPKG_API int QstExtractEntryW(QstPackage* package, size_t index, const wchar_t* path, QstProgress progress,
                                void* context);

/* The code page the package's names are stored in (the one command writes
 * it as "CodePage" in SETUP.LNG; qstpack create --codepage), so that
 * QstExtractTree writes every name exactly as the publisher wrote it: as
 * UTF-16 on Windows and UTF-8 elsewhere, whatever the system's own code
 * page. Without this call: the system's ANSI code page on Windows, 1252
 * elsewhere. `root` arguments and the names QstGetEntry hands out stay in
 * the package's code page. QST_OK; QST_BAD_ARGUMENT for 0 or a code page
 * this system cannot convert byte by byte (single-byte code pages only);
 * QST_INVALID_HANDLE; QST_BUSY from inside an extraction's callback. */
QSTPKG_API int QstSetCodePage(QstPackage* package, unsigned codePage);

/* How many threads QstExtractTree uses to write entries side by side, each
 * with its own reading of the package file: 0 (the default) for one per
 * processor core, at most 8; 1 writes the entries one after the other on the
 * calling thread. A package whose entries go on across volumes is always
 * written in order. QST_OK, QST_INVALID_HANDLE, or QST_BUSY from inside an
 * extraction's callback. */
QSTPKG_API int QstSetExtractThreads(QstPackage* package, unsigned threads);

/* Flags for QstSetExtractFlags. */
/* Reports the removal of what an extraction wrote, after a failure or a
 * cancel, to its progress callback (QstProgressInfo.removing): a tree of
 * many files takes a while to remove, and a window that waits on it should
 * move. Off by default, as a callback written before it may not expect a
 * report after it asked to stop. Reports are made on the calling thread,
 * the first after the first removal, then at most one every 10 ms, and
 * the last; none when the call made nothing. */
#define QST_REPORT_REMOVAL 0x1u

/* Sets the flags (QST_REPORT_REMOVAL) of this package's later extractions;
 * 0, the default, for none. QST_OK; QST_BAD_ARGUMENT, and nothing changed,
 * for an unknown bit; QST_INVALID_HANDLE; QST_BUSY from inside an
 * extraction's callback. */
QSTPKG_API int QstSetExtractFlags(QstPackage* package, unsigned flags);

/* Writes every entry whose name lies below the stored folder `root` (for
 * instance "C:\Program Files\Example"; compared without regard to case, a
 * trailing backslash allowed) into `folder`, at its path relative to
 * `root`: "C:\Program Files\Example\bin\a.dll" goes to "<folder>\bin\a.dll".
 * `folder` and the folders below it are created as needed.
 *
 * Nothing is written outside `folder`: before anything is written, every
 * name is checked, and a name holding "..", an empty or "." component, a
 * drive or a root after the root, a device name (CON, NUL .txt, COM1, COM/LPT
 * with a superscript digit, CLOCK$, CONOUT$ ...), a character that Windows
 * does not allow in names (also a stream, "a.txt:s"), or a component ending
 * in a dot or blank or longer than 255 characters refuses the whole
 * extraction (QST_UNSAFE_NAME). Every folder below `folder` is made or
 * opened one step at a time and held until the call ends: a link or
 * reparse point met inside `folder` is never followed (QST_LINK_IN_TARGET),
 * and one put there meanwhile receives nothing.
 *
 * On any failure, cancellation included, the files and folders that this
 * call created are removed again; a file it had already replaced keeps its
 * new content, one it had not reached yet is untouched. The folders are
 * made before any file is written. Two entries that would land on the same
 * path (names that differ only in case, compared in the ANSI code page as
 * Windows compares them, or a file where another entry needs a folder)
 * refuse the whole extraction (QST_NAME_CLASH). Results as
 * QstExtractEntry, and QST_NO_ENTRY when no entry lies below `root`; with
 * several threads, the result of the first entry in directory order that
 * failed. */
QSTPKG_API int QstExtractTree(QstPackage* package, const char* root, const char* folder, QstProgress progress,
                              void* context);
QSTPKG_API int QstExtractTreeW(QstPackage* package, const char* root, const wchar_t* folder,
                               QstProgress progress, void* context);

/* Checks `path`, a UTF-8 path relative to a folder ("bin\app.exe", either
 * slash separating), with the rules that QstExtractTree applies to every
 * entry's name, so that a program reading paths back from a file someone
 * else could have written (an install record) refuses the same names:
 * empty, beginning with a root or a drive, "." or "..", an empty component,
 * a component of dots and blanks only or ending in one, a control
 * character, one of : < > " | ? * (so also a stream, "a.txt:s"), a device
 * name of Windows with any extension (CON, NUL.txt, COM1, and COM/LPT with
 * a superscript digit, as the ANSI code pages write it or as UTF-8 does:
 * "COM\xC2\xB9"), a component longer than 255 bytes, a trailing
 * separator. QST_OK when the path names something inside the folder;
 * QST_UNSAFE_NAME when it breaks a rule; QST_BAD_PATH when it is not valid
 * UTF-8; QST_BAD_ARGUMENT for a null `path`. Touches no file. */
QSTPKG_API int QstCheckRelativePath(const char* path);

/* ------------------------------------------------------------ the disk
 *
 * Every change a setup program or its uninstaller makes below one folder,
 * beyond the extraction: the same engine, with the same care. Each folder
 * on the way is opened relative to its held parent, never through a link or
 * reparse point, and held (on Windows without delete sharing, so that no
 * other program can rename it or put a link in its place) while the call
 * runs; the root is held until QstDiskClose. A file is removed through the
 * very handle its check read. A file that another program (a virus
 * scanner) holds for a moment is asked for again, for up to 2 s.
 *
 * Paths are relative to the root, UTF-8, with '\\' (or '/') between
 * components; "" is the root. They pass the name rules of QstExtractTree
 * (no "..", no device names, no streams ...), else QST_UNSAFE_NAME.
 * A QstDisk is used by one thread at a time.
 *
 * Every call returns QST_OK or: QST_BAD_ARGUMENT (a null pointer),
 * QST_INVALID_HANDLE (a null disk), QST_UNSAFE_NAME, QST_BAD_PATH
 * (not representable), QST_LINK_IN_TARGET (a link or reparse point at the
 * path or on the way to it: nothing is done), QST_NO_ENTRY (nothing there,
 * or a folder on the way missing), QST_ACCESS_DENIED, QST_DISK_FULL,
 * QST_WRITE_FAILED (something else is there, a folder is not empty, a file
 * stays held by another program), and as said below. */
typedef struct QstDisk QstDisk;

/* Opens the existing folder `root` (a link there is followed: it is the
 * caller's choice) and holds it. *disk is a new handle for QstDiskClose, or
 * null with QST_NO_ENTRY, QST_WRITE_FAILED (no folder) or the reason. The
 * narrow form takes the ANSI code page on Windows. */
QSTPKG_API int QstDiskOpen(const char* root, QstDisk** disk);
QSTPKG_API int QstDiskOpenW(const wchar_t* root, QstDisk** disk);
/* Lets go of the root; QST_INVALID_HANDLE for null. */
QSTPKG_API int QstDiskClose(QstDisk* disk);

enum {
    QST_DISK_NONE = 0,   /* nothing there */
    QST_DISK_FILE = 1,   /* a file (or a device) */
    QST_DISK_FOLDER = 2, /* a folder */
    QST_DISK_LINK = 3    /* a link or reparse point, there or on the way to it */
};
/* What is at `path` (*kind, one of QST_DISK_*), never following a link. */
QSTPKG_API int QstDiskKind(QstDisk* disk, const char* path, int* kind);
/* Makes the folder `path` in its existing parent; anything there already
 * gives QST_WRITE_FAILED. */
QSTPKG_API int QstDiskMakeFolder(QstDisk* disk, const char* path);
/* Renames the file, link or folder (with all it holds) `from` to `to`,
 * which must be free (else QST_WRITE_FAILED); a link is moved itself. */
QSTPKG_API int QstDiskMove(QstDisk* disk, const char* from, const char* to);
/* Copies the file `from` (never through a link) to the new file `to`, with
 * its attributes and times, flushed to the disk. */
QSTPKG_API int QstDiskCopy(QstDisk* disk, const char* from, const char* to);

/* A file's check before its removal, or the reader of a file: called with
 * each piece of the content in order (return nonzero to read on, 0 to
 * stop), then once with (NULL, 0): for a removal, nonzero removes. */
typedef int (*QstDiskCheck)(void* context, const void* bytes, size_t size);

/* Removes the file `path` (read-only too) when `check` (NULL: no check)
 * approves the content it reads: the file is opened once, never through a
 * link, so that nobody else can write, rename or delete it, its content
 * goes to `check`, and the removal goes through that open file. QST_CANCELLED
 * when the check kept it (or, on POSIX, another file took its name
 * meanwhile); QST_LINK_IN_TARGET for a link there (left as it is);
 * QST_WRITE_FAILED for a folder there. */
QSTPKG_API int QstDiskRemoveFile(QstDisk* disk, const char* path, QstDiskCheck check, void* context);
/* QstDiskRemoveFile for each of the `count` files `paths[i]` in that
 * order, `check` given contexts[i] (a null `contexts`: NULL for each), with
 * each file's result in results[i]. A folder on the way that the next path
 * passes through too is opened once and held on for it (on Windows without
 * delete sharing, so that nobody can rename it meanwhile) instead of being
 * reached again from the root: a list whose files of one folder come
 * together opens each folder once, which is what makes a removal of
 * thousands of files fast. Every safety rule of QstDiskRemoveFile holds for
 * each file. Returns the first result that is not QST_OK (QST_OK when every
 * file went); QST_BAD_ARGUMENT, with nothing done, for a null `paths` or
 * `results` (with a nonzero `count`) or a null path among them. */
QSTPKG_API int QstDiskRemoveFiles(QstDisk* disk, size_t count, const char* const* paths, QstDiskCheck check,
                                  void* const* contexts, int* results);
/* Removes the empty folder `path` through its own handle (QST_WRITE_FAILED
 * when not empty). "" removes the root itself, when it is still the folder
 * that QstDiskOpen held; every later call but QstDiskClose then gives
 * QST_NO_ENTRY. */
QSTPKG_API int QstDiskRemoveFolder(QstDisk* disk, const char* path);
/* QstDiskRemoveFolder for each of the `count` folders `paths[i]` in that
 * order (deepest first, so that a folder that held only folders of the
 * list is empty by its turn), each result in results[i]; the folders above
 * them held on between paths as QstDiskRemoveFiles holds them, never the
 * one being removed. Returns the first result that is not QST_OK (a folder
 * not empty: QST_WRITE_FAILED), QST_BAD_ARGUMENT as QstDiskRemoveFiles. */
QSTPKG_API int QstDiskRemoveFolders(QstDisk* disk, size_t count, const char* const* paths, int* results);
/* Removes the folder `path` with all it holds; a link inside is removed as
 * a link, never entered; a link at `path` itself is QST_LINK_IN_TARGET. The
 * first failure's result (what could go is gone). */
QSTPKG_API int QstDiskRemoveTree(QstDisk* disk, const char* path);
/* Hands the content of the file `path` (never through a link) to `reader`
 * as QstDiskCheck describes; at most `limit` bytes (QST_BAD_PATH beyond). */
QSTPKG_API int QstDiskReadFile(QstDisk* disk, const char* path, size_t limit, QstDiskCheck reader, void* context);
/* Writes `size` bytes to the file `path`, replacing its content or, with
 * QST_DISK_APPEND in `flags`, after it; created when missing; flushed to
 * the disk before the call returns. */
#define QST_DISK_APPEND 1u
QSTPKG_API int QstDiskWriteFile(QstDisk* disk, const char* path, const void* bytes, size_t size, unsigned flags);

/* ------------------------------------------------------------ target names
 *
 * The name a stored name takes on the disk, so that a setup program shows,
 * logs and records each product file as QstExtractTree writes it, from one
 * decoding instead of its own. */

/* The path at which QstExtractTree, given `root`, writes the stored name
 * `name` (an entry's from QstGetEntry, or a file's or folder's from a
 * progress report): relative to the target folder, each component decoded
 * from the package's code page (QstSetCodePage) exactly as the extraction
 * decodes it, as UTF-8 with '\\' between components. `root` is compared as
 * QstExtractTree compares it (without regard to case, a trailing backslash
 * allowed); an empty `root` decodes the whole name ("C:\Program
 * Files\Example" for the root itself). Written into `buffer` of `size`
 * bytes with its terminator. QST_OK; QST_NO_ENTRY when `name` does not lie
 * below `root` (or is `root` itself); QST_BAD_PATH when a component cannot
 * be decoded or the path does not fit; QST_INVALID_HANDLE; QST_BAD_ARGUMENT
 * for a null argument. Touches no file. */
QSTPKG_API int QstGetTargetPath(const QstPackage* package, const char* root, const char* name, char* buffer,
                                size_t size);

/* ------------------------------------------------------------ content hash
 *
 * The hash a setup program records of each installed file to tell one the
 * user changed from the one installed (64-bit FNV-1a; no defence against an
 * attacker): the one QstProgressInfo.contentHash hands out, so that a file
 * the program reads itself (one an earlier install left) is hashed alike. */

#define QST_CONTENT_HASH_START 14695981039346656037ull

/* `hash` (QST_CONTENT_HASH_START for none yet) with `length` more bytes
 * added; `bytes` may be null when `length` is 0. */
QSTPKG_API uint64_t QstAddContentHash(uint64_t hash, const void* bytes, size_t length);

#ifdef __cplusplus
}
#endif

#endif
