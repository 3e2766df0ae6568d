// File time and attribute bits, new files and renames on POSIX systems, so
// the portable library and its tests run on Linux. The instant applied
// matches the Windows build: the local broken-down time taken as UTC.
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "archive/archive_file.h"

const char kPathSeparator[] = "/";

bool SetFileModifiedTime(ArchiveFile* file, time_t time) {
    struct tm local;
    if (file == nullptr || localtime_r(&time, &local) == nullptr) return false;
    time_t shifted = timegm(&local);
    if (shifted == static_cast<time_t>(-1)) return false;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // leave the access time alone
    times[1].tv_sec = shifted;
    times[1].tv_nsec = 0;
    return futimens(ArchiveFileHandle(file), times) == 0;
}

int SetPathAttributes(const char* path, uint32_t attributes) {
    if ((attributes & 0x01) == 0) return 1;  // only read-only has a POSIX form
    struct stat status;
    if (stat(path, &status) != 0) return 0;
    return chmod(path, status.st_mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

ArchiveFile* CreateNewArchiveFile(const char* path) {
    if (path == nullptr) return nullptr;
    int descriptor = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor < 0) return nullptr;
    ArchiveFile* file = static_cast<ArchiveFile*>(malloc(sizeof(ArchiveFile)));
    FILE* stream = file != nullptr ? fdopen(descriptor, "w+b") : nullptr;
    if (stream == nullptr) {
        int error = file != nullptr ? errno : ENOMEM;
        free(file);
        close(descriptor);
        unlink(path);
        errno = error;
        return nullptr;
    }
    file->stream = stream;
    file->buffer = nullptr;
    return file;
}

int ReplaceFileName(const char* from, const char* to) { return rename(from, to) == 0 ? 1 : 0; }
