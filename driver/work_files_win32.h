// The Win32 functions of the work directory's seam that touch entries the
// bootstrap may not have made itself (see work_directory.h for their
// contracts): the drive probe, the claim on a folder, the deletion of plain
// files, the creation of a folder private to the user. Windows only.
#ifndef DRIVER_WORK_FILES_WIN32_H
#define DRIVER_WORK_FILES_WIN32_H

#include <cstdint>

int ProbeDrive(const char* root);
void* ClaimDirectory(const char* path, int64_t* created);
void DropDirectory(void* claim, const char* path);
// Lets go of a hold on `path` first (held_files.h).
int DeletePlainFile(const char* path);
int CreateWorkFolder(const char* path, int privateToUser);

#endif
