// Scratch folders of the fuzz targets.
#include "fuzz_scratch.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

// The folder lives in a function-local static, so only the first call reads the environment and
// uses its name; later calls return that folder whatever they pass.
const std::string& FuzzScratch(const char* name) {
    static std::string folder;
    if (folder.empty()) {
        const char* given = getenv("QST_FUZZ_SCRATCH");
        std::string pattern = std::string("/tmp/qst-") + name + "-XXXXXX";
        // mkdtemp fills the X's in place and creates the folder; if it fails, the run aborts.
        if (given == nullptr && mkdtemp(&pattern[0]) == nullptr) abort();
        folder = given != nullptr ? given : pattern;
    }
    return folder;
}

void ClearFolder(const std::string& folder) {
    DIR* directory = opendir(folder.c_str());
    // A folder that cannot be opened is left as it is, and failed removals are ignored.
    if (directory == nullptr) return;
    while (struct dirent* item = readdir(directory)) {
        if (strcmp(item->d_name, ".") == 0 || strcmp(item->d_name, "..") == 0) continue;
        std::string path = folder + "/" + item->d_name;
        struct stat status;
        // lstat keeps a link to a folder out of this branch, so unlink removes the link and its
        // target is untouched.
        if (lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            chmod(path.c_str(), 0700);  // a read-only entry may have made it unwritable
            ClearFolder(path);
            rmdir(path.c_str());
        } else {
            unlink(path.c_str());
        }
    }
    closedir(directory);
}
