// Waits a minute and exits: a process for the companion tests to end.
#include <windows.h>

int main() {
    Sleep(60000);
    return 7;
}
