/* setup.c: a small setup program over qstpkg. The bootstrap starts it as
 *   KVSETUP.EXE "/b<installer>" [/D=<folder>]
 * and it installs every file of the product, found below the folder the
 * package stores them in, into that folder or the one given with /D=. */
#include <stdio.h>
#include <string.h>
#include <qstpkg.h>

static int show(void* context, const QstProgressInfo* info) {
    (void)context;
    if (info->entryDone == 0) printf("%s\n", info->name);
    return 0; /* go on; any other value cancels */
}

int main(int argc, char** argv) {
    const char* installer = NULL;
    const char* folder = NULL;
    char root[260];
    QstPackage* package;
    int i, result;
    for (i = 1; i < argc; i++) {
        if (strncmp(argv[i], "/b", 2) == 0) installer = argv[i] + 2;
        if (strncmp(argv[i], "/D=", 3) == 0) folder = argv[i] + 3;
    }
    if (installer == NULL) {
        fprintf(stderr, "usage: setup /b<installer> [/D=<folder>]\n");
        return 2;
    }
    result = QstOpenPackage(installer, &package);
    if (result != QST_OK) {
        fprintf(stderr, "%s: %s\n", installer, QstErrorText(result));
        return 4;
    }
    result = QstGetCommonRoot(package, root, sizeof root);
    if (result == QST_OK) result = QstExtractTree(package, root, folder ? folder : root, show, NULL);
    if (result != QST_OK) fprintf(stderr, "%s\n", QstErrorText(result));
    QstClosePackage(package);
    switch (result) {
    case QST_OK: return 0;
    case QST_CANCELLED: return 1;
    case QST_WRITE_FAILED: case QST_ACCESS_DENIED: case QST_DISK_FULL:
    case QST_LINK_IN_TARGET: case QST_BAD_PATH: return 3; /* the folder cannot be written */
    case QST_NO_MEMORY: return 5;
    default: return 4; /* the installer is damaged */
    }
}
