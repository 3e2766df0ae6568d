// The walk up from a typed path; see nearest_folder.h.
#include "nearest_folder.h"

std::wstring NearestExistingFolder(std::wstring path, bool (*exists)(const std::wstring& folder)) {
    bool share = path.compare(0, 2, L"\\\\") == 0;
    for (;;) {
        if (!path.empty() && exists(path)) return path;
        size_t slash = path.find_last_of(L'\\');
        if (slash == std::wstring::npos || (share && slash <= path.find(L'\\', 2))) return std::wstring();
        // "C:\Folder" goes up to "C:\", the root keeping its backslash.
        path.erase(slash + (slash == 2 && path[1] == L':' ? 1 : 0));
        if (path.size() == 3 && path[1] == L':' && !exists(path)) return std::wstring();
    }
}
