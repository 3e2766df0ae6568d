// What ties one install of a product to the next: the product's identity,
// the comparison of its versions, and the files an earlier version
// installed that a new one no longer has. Portable: no Windows API, so the
// Linux tests reach it.
#ifndef SETUP_PRODUCT_IDENTITY_H
#define SETUP_PRODUCT_IDENTITY_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "install_record.h"

// The identity of a product packed without one of its own: "Publisher\Name"
// (or "Name" without a publisher), each part with blanks around it dropped
// and each run of blanks inside it made one blank. UTF-8 in and out. Two
// packings with the same name and publisher, in whatever spacing, get the
// same identity; case is kept (identities compare without regard to case).
std::string DerivedProductId(const std::string& publisher, const std::string& name);

// The order of two product versions, dotted numbers ("1.10" after "1.9"),
// a missing part counting as 0 ("1.2" is "1.2.0.0"). A version that is
// empty or not dotted numbers cannot be ordered.
enum class VersionOrder { Older, Same, Newer, Unknown };

// How `version` stands to `other`: Older when it is the older one.
VersionOrder CompareVersions(const std::string& version, const std::string& other);

// True when two relative UTF-8 paths name the same file on Windows:
// '/' and '\\' alike, letters compared without regard to case (ASCII,
// Latin-1, Latin Extended-A, Greek and Cyrillic).
bool SamePath(const std::string& a, const std::string& b);

// The files of `earlier` (an install record) that `current` (the relative
// paths a new version installs) does not have, in the record's order.
std::vector<RecordFile> DroppedFiles(const InstallRecord& earlier, const std::vector<std::string>& current);

// Of `files`, those still as installed: `hashOf` gives a file's content hash
// now (false when it is not there or cannot be read). A file the user
// changed, or one gone, is left out.
std::vector<std::string> UnchangedFiles(const std::vector<RecordFile>& files,
                                        const std::function<bool(const std::string&, uint64_t*)>& hashOf);

#endif
