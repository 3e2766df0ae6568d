/* extract_probe: extracts the tree below ROOT of PACKAGE into FOLDER with
 * THREADS threads and prints the result's code and text on one line.
 *   extract_probe PACKAGE ROOT FOLDER THREADS */
#include <stdio.h>
#include <stdlib.h>
#include <qstpkg.h>

int main(int argc, char** argv) {
    QstPackage* package;
    int result;
    if (argc != 5) {
        fprintf(stderr, "usage: extract_probe PACKAGE ROOT FOLDER THREADS\n");
        return 2;
    }
    result = QstOpenPackage(argv[1], &package);
    if (result == QST_OK) {
        QstSetExtractThreads(package, (unsigned)atoi(argv[4]));
        result = QstExtractTree(package, argv[2], argv[3], NULL, NULL);
        QstClosePackage(package);
    }
    printf("%d %s\n", result, QstErrorText(result));
    return 0;
}
