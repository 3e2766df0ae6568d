// The double for the driver's RemoveWorkDirectory: it records the call and
// removes nothing, so a session-end test leaves its folders alone.
#include <string>

int removeWorkDirectoryCalls = 0;
std::string removedWorkDirectory;

void RemoveWorkDirectory(const char* path) {
    ++removeWorkDirectoryCalls;
    removedWorkDirectory = path;
}
