/* disk_remove: the uninstaller's removal of a tree of many small files
 * through qstpkg, as a setup program's uninstaller does it (each file's
 * content hashed, compared with the hash taken at the install, and the
 * file removed through the handle that read it), for counting its cost
 * (instructions under valgrind --tool=callgrind, system calls under strace
 * -c): one QstDiskRemoveFile per file ("each") or one QstDiskRemoveFiles
 * for all of them ("list"). It first makes the tree below FOLDER: 10 × 10
 * × 10 folders, 7 files of 1,000 bytes in each of the deepest (7,000
 * files), and removes the files in the order of their folders; the folders
 * stay. Prints the removal's wall time.
 *   disk_remove FOLDER each|list */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include "qstpkg.h"

enum { FOLDERS = 10, FILES = 7, SIZE = 1000, COUNT = FOLDERS * FOLDERS * FOLDERS * FILES };

typedef struct {
    uint64_t hash;
    uint64_t expected;
} Check;

static int CheckHash(void* context, const void* bytes, size_t size) {
    Check* check = (Check*)context;
    if (bytes != NULL) {
        check->hash = QstAddContentHash(check->hash, bytes, size);
        return 1;
    }
    return check->hash == check->expected;
}

int main(int argc, char** argv) {
    static char paths[COUNT][32];
    static const char* list[COUNT];
    static Check checks[COUNT];
    static void* contexts[COUNT];
    static int results[COUNT];
    char content[SIZE], native[4096];
    QstDisk* disk = NULL;
    struct timespec start, end;
    int n = 0, failed = 0, i, a, b, c, f, result;
    if (argc < 3 || (strcmp(argv[2], "each") != 0 && strcmp(argv[2], "list") != 0)) {
        fprintf(stderr, "usage: disk_remove FOLDER each|list\n");
        return 2;
    }
    for (i = 0; i < SIZE; i++) content[i] = (char)(i * 7);
    mkdir(argv[1], 0777);
    for (a = 0; a < FOLDERS; a++) {
        for (b = 0; b < FOLDERS; b++) {
            for (c = 0; c < FOLDERS; c++) {
                for (f = 0; f < FILES; f++) {
                    FILE* out;
                    snprintf(paths[n], sizeof paths[n], "a%d\\b%d\\c%d\\file%d.dat", a, b, c, f);
                    snprintf(native, sizeof native, "%s/a%d", argv[1], a);
                    mkdir(native, 0777);
                    snprintf(native, sizeof native, "%s/a%d/b%d", argv[1], a, b);
                    mkdir(native, 0777);
                    snprintf(native, sizeof native, "%s/a%d/b%d/c%d", argv[1], a, b, c);
                    mkdir(native, 0777);
                    snprintf(native, sizeof native, "%s/a%d/b%d/c%d/file%d.dat", argv[1], a, b, c, f);
                    out = fopen(native, "wb");
                    if (out == NULL || fwrite(content, 1, SIZE, out) != SIZE || fclose(out) != 0) {
                        fprintf(stderr, "disk_remove: cannot write %s\n", native);
                        return 1;
                    }
                    list[n] = paths[n];
                    checks[n].hash = QST_CONTENT_HASH_START;
                    checks[n].expected = QstAddContentHash(QST_CONTENT_HASH_START, content, SIZE);
                    contexts[n] = &checks[n];
                    n++;
                }
            }
        }
    }
    result = QstDiskOpen(argv[1], &disk);
    if (result != QST_OK) {
        fprintf(stderr, "disk_remove: %s: %s\n", argv[1], QstErrorText(result));
        return 1;
    }
    clock_gettime(CLOCK_MONOTONIC, &start);
    if (strcmp(argv[2], "list") == 0) {
        QstDiskRemoveFiles(disk, COUNT, list, CheckHash, contexts, results);
    } else {
        for (i = 0; i < COUNT; i++) results[i] = QstDiskRemoveFile(disk, list[i], CheckHash, contexts[i]);
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    QstDiskClose(disk);
    for (i = 0; i < COUNT; i++) failed += results[i] != QST_OK;
    printf("%d files removed (%s) in %.3f s, %d failed\n", COUNT - failed, argv[2],
           (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9, failed);
    return failed == 0 ? 0 : 1;
}
