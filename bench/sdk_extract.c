/* sdk_extract: the product's files out of a package through qstpkg, as a
 * setup program would write them, without a progress callback; for timing
 * beside other extractors (bench/product_bench.sh).
 *   sdk_extract PACKAGE FOLDER [THREADS]   (THREADS: 0, the default, one per core) */
#include <stdio.h>
#include <stdlib.h>

#include "qstpkg.h"

int main(int argc, char** argv) {
    char root[260];
    QstPackage* package = NULL;
    int result;
    if (argc < 3) {
        fprintf(stderr, "usage: sdk_extract PACKAGE FOLDER [THREADS]\n");
        return 2;
    }
    result = QstOpenPackage(argv[1], &package);
    if (result == QST_OK && argc > 3) result = QstSetExtractThreads(package, (unsigned)atoi(argv[3]));
    if (result == QST_OK) result = QstGetCommonRoot(package, root, sizeof root);
    if (result == QST_OK) result = QstExtractTree(package, root, argv[2], NULL, NULL);
    if (result != QST_OK) fprintf(stderr, "%s: %s\n", argv[1], QstErrorText(result));
    QstClosePackage(package);
    return result == QST_OK ? 0 : 1;
}
