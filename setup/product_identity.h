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

// True when two identities are one: compared without regard to case, as
// registry keys are (the scripts of SamePath); '/' and '\\' differ.
bool SameIdentity(const std::string& a, const std::string& b);

// The key an earlier build of this program gave an entry for `name` (an
// identity, or a product's name before products had one): its backslashes
// folded to '_', so that different identities could share it.
std::string EarlierUninstallKey(const std::string& name);

// The keys under which this product's entry may stand, in the order they
// are looked at: the identity's own (UninstallKey), then an earlier
// build's by identity and by product name; each once.
std::vector<std::string> CandidateKeys(const std::string& id, const std::string& product);

// An Add/Remove Programs entry found under one of the candidate keys, as
// far as it tells whose it is.
struct FoundEntry {
    std::string key;            // where it was found (the whole key below the hive)
    std::string name;           // DisplayName
    std::string publisher;      // Publisher
    bool recordNamesKey = false;  // the record in its InstallLocation names `key`
};

// Whether `entry` is this product's (identity `id`; `derivedId` the
// identity its name and publisher give, equal to `id` unless --id gave
// another). An entry whose record does not name it is never ours. Under
// the identity's own key it is ours unless its name and publisher give
// another identity that an earlier build keyed the same (folded to this
// key). Under an earlier build's key, which other identities fold to as
// well, it is ours when its name and publisher give our identity, or, for
// a product with an --id of its own, when they give none that folds to
// that key (the entry was keyed by an --id, and ours folds to it).
bool EntryIsOurs(const FoundEntry& entry, const std::string& id, const std::string& derivedId);

// Whose install the record found in the install folder is.
enum class FolderOwner { Free, Ours, Another };

// The decision for an install folder that holds `record` (uninstall.dat,
// parsed): ours when it names one of `ourKeys` (this product's key, and
// the key of the previous install found) in this scope (`machine`); a
// record without a key when it names this `product`; another product's
// otherwise. Free when `recordThere` is false.
FolderOwner InstallFolderOwner(bool recordThere, const InstallRecord& record, const std::vector<std::string>& ourKeys,
                               const std::string& product, bool machine);

// The order of two product versions, dotted numbers ("1.10" after "1.9"),
// a missing part counting as 0 ("1.2" is "1.2.0.0"), then an optional
// pre-release after '-' ("1.0-beta2"), dot-separated identifiers of
// [0-9A-Za-z-]: a pre-release comes before its release, numeric
// identifiers compare by value ("beta.2" before "beta.10") and before
// words, words by ASCII ("alpha" before "beta"), numbers inside a word
// by value too ("beta2" before "beta10"). A version that is empty or not
// of this form cannot be ordered.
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
