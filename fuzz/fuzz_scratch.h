// The scratch folder of a fuzz target: $QST_FUZZ_SCRATCH, or a new folder in
// /tmp, made on the first call; and the removal of what an input left in it.
#ifndef FUZZ_FUZZ_SCRATCH_H
#define FUZZ_FUZZ_SCRATCH_H

#include <string>

// The folder, without a trailing slash.
const std::string& FuzzScratch(const char* name);

// Removes everything below `folder` (links are removed, never followed).
void ClearFolder(const std::string& folder);

#endif
