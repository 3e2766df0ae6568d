// Writes the test PE image with a settings block, for the end-to-end test:
// make_test_pe OUTPUT
#include <cstdio>

#include "test_pe.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::vector<uint8_t> image = MakeTestPe(true, MakeSettingsBlock('0'));
    FILE* out = fopen(argv[1], "wb");
    if (out == nullptr) return 1;
    bool ok = fwrite(image.data(), 1, image.size(), out) == image.size();
    return fclose(out) == 0 && ok ? 0 : 1;
}
