// A minimal PE32 image built in memory for the tests: one .rsrc section whose
// resource tree holds an RCDATA resource id 3 (a decoy of the wrong type) and,
// when asked, a resource of type 260, id 3, language 0x409 with given bytes.
#ifndef TESTS_TOOLS_TEST_PE_H
#define TESTS_TOOLS_TEST_PE_H

#include <cstdint>
#include <vector>

std::vector<uint8_t> MakeTestPe(bool withSettings, const std::vector<uint8_t>& settings);

// 1024 bytes beginning "KVPLS", the rest `fill`.
std::vector<uint8_t> MakeSettingsBlock(uint8_t fill);

#endif
