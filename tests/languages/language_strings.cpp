// language_strings: prints what a language library holds, as the programs
// that load it see it.
//
//   language_strings DLL ITEM...
//
// Each ITEM is a string's number (printed "N=text", UTF-8) or "dN", a
// dialog template's (printed "dN=yes" or "dN=no"). Exit status 1 when the
// library cannot be loaded.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: language_strings DLL ITEM...\n");
        return 2;
    }
    HMODULE library = LoadLibraryExW(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (library == nullptr) {
        fprintf(stderr, "cannot load %ls: %lu\n", argv[1], GetLastError());
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        if (argv[i][0] == L'd') {
            UINT id = static_cast<UINT>(wcstoul(argv[i] + 1, nullptr, 0));
            bool found = FindResourceW(library, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(5)) != nullptr;
            printf("d%u=%s\n", id, found ? "yes" : "no");
            continue;
        }
        UINT id = static_cast<UINT>(wcstoul(argv[i], nullptr, 0));
        wchar_t text[1024] = L"";
        int length = LoadStringW(library, id, text, 1024);
        char utf8[4096] = "";
        WideCharToMultiByte(CP_UTF8, 0, text, length, utf8, sizeof utf8 - 1, nullptr, nullptr);
        printf("%u=%s\n", id, utf8);
    }
    FreeLibrary(library);
    return 0;
}
