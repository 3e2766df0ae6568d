// Product identity, version order and the files an upgrade leaves behind.
#include "product_identity.h"

#include <algorithm>

namespace {

// Drops leading blanks because blank is only set once result has text, and trailing blanks because
// a pending blank is never written; "  Acme \t Tools " becomes "Acme Tools".
std::string Normalised(const std::string& text) {
    std::string result;
    bool blank = false;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            blank = !result.empty();
            continue;
        }
        if (blank) result += ' ';
        blank = false;
        result += c;
    }
    return result;
}

// One code point of UTF-8 at `at`, which moves past it; a byte that starts
// no valid sequence stands for itself.
uint32_t NextCodePoint(const std::string& text, size_t* at) {
    unsigned char first = static_cast<unsigned char>(text[*at]);
    // The lead byte's high bits give the sequence length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx
    // is 3, 11110xxx is 4, and any other lead byte gives 0.
    size_t length = first < 0x80 ? 1 : (first >> 5) == 6 ? 2 : (first >> 4) == 14 ? 3 : (first >> 3) == 30 ? 4 : 0;
    // Covers an ASCII byte, a lead byte of no valid form, and a sequence cut off by the end of the
    // text; each advances by one byte.
    if (length <= 1 || *at + length > text.size()) {
        ++*at;
        return first;
    }
    // Keeps the lead byte's payload bits: 0x7F >> 2 is 0x1F for a two-byte sequence, 0x0F for
    // three and 0x07 for four.
    uint32_t code = first & (0x7F >> length);
    for (size_t i = 1; i < length; i++) {
        unsigned char next = static_cast<unsigned char>(text[*at + i]);
        // A continuation byte that is not 10xxxxxx makes the lead byte stand alone, and scanning
        // resumes at the next byte.
        if ((next & 0xC0) != 0x80) {
            ++*at;
            return first;
        }
        code = (code << 6) | (next & 0x3F);
    }
    *at += length;
    return code;
}

// Upper case as Windows compares file names, for the scripts a product's
// names are usually written in.
uint32_t Folded(uint32_t c) {
    if (c >= 'a' && c <= 'z') return c - 32;
    // Latin-1 small letters sit 32 above their capitals; 0xF7 is the division sign and is left as
    // it is.
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 32;           // Latin-1
    // In these Latin Extended-A ranges capitals and small letters alternate in pairs, so the small
    // letter is one above its capital; the range starting at 0x139 pairs the other way round, with
    // small letters on even code points.
    if (c >= 0x100 && c <= 0x137 && (c & 1)) return c - 1;               // Latin Extended-A
    if (c >= 0x139 && c <= 0x148 && !(c & 1)) return c - 1;
    if (c >= 0x14A && c <= 0x177 && (c & 1)) return c - 1;
    if (c == 0x17A || c == 0x17C || c == 0x17E) return c - 1;
    if (c == 0xFF) return 0x178;
    // Final sigma 0x3C2 has no capital 32 below it, so it stays as it is.
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 32;           // Greek
    if (c >= 0x430 && c <= 0x44F) return c - 32;                         // Cyrillic
    // These Cyrillic small letters sit 80 above their capitals.
    if (c >= 0x450 && c <= 0x45F) return c - 80;
    return c;
}

// A version's numeric parts and its pre-release identifiers (after the
// first '-', dot-separated), or false when it is not dotted numbers with
// an optional pre-release of [0-9A-Za-z-] identifiers.
bool VersionParts(const std::string& version, std::vector<unsigned long long>* parts,
                  std::vector<std::string>* preRelease) {
    parts->clear();
    preRelease->clear();
    size_t dash = version.find('-');
    // Only the first '-' splits the version, so later dashes belong to the pre-release
    // identifiers.
    std::string numbers = version.substr(0, dash);
    size_t start = 0;
    for (;;) {
        size_t dot = numbers.find('.', start);
        std::string part = numbers.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        // Limiting a part to 9 digits keeps stoull below 10^9, so it cannot overflow; an empty
        // part, as in "1..2" or "", fails.
        if (part.empty() || part.size() > 9 || part.find_first_not_of("0123456789") != std::string::npos) return false;
        // For example, "1.0-rc.1" gives parts {1, 0} and pre-release {"rc", "1"}.
        parts->push_back(std::stoull(part));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    if (dash == std::string::npos) return true;
    const char* kIdentifier = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-";
    for (start = dash + 1;;) {
        size_t dot = version.find('.', start);
        std::string identifier = version.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (identifier.empty() || identifier.find_first_not_of(kIdentifier) != std::string::npos) return false;
        preRelease->push_back(identifier);
        if (dot == std::string::npos) return true;
        start = dot + 1;
    }
}

bool Numeric(const std::string& identifier) {
    // An all-digit identifier longer than 9 characters counts as a word, and CompareWords still
    // orders its digit run by value.
    return identifier.size() <= 9 && identifier.find_first_not_of("0123456789") == std::string::npos;
}

// Two words in order: runs of digits by value ("beta2" before "beta10"),
// the rest by ASCII.
int CompareWords(const std::string& a, const std::string& b) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            size_t endA = i, endB = j;
            while (endA < a.size() && digit(a[endA])) endA++;
            while (endB < b.size() && digit(b[endB])) endB++;
            while (i + 1 < endA && a[i] == '0') i++;
            while (j + 1 < endB && b[j] == '0') j++;
            std::string x = a.substr(i, endA - i), y = b.substr(j, endB - j);
            if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
            if (x != y) return x < y ? -1 : 1;
            i = endA;
            j = endB;
        } else {
            if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
            i++;
            j++;
        }
    }
    // When one word is a prefix of the other, the shorter one comes first: "beta" before "beta2".
    return i == a.size() && j == b.size() ? 0 : i == a.size() ? -1 : 1;
}

// Pre-release identifiers in order: numbers by value and before words,
// words by their ASCII bytes, a shorter list first when the rest is equal.
int ComparePreRelease(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); i++) {
        bool numberA = Numeric(a[i]), numberB = Numeric(b[i]);
        if (numberA && numberB) {
            // For example, {"beta", "2"} against {"beta", "10"}: the first identifiers match, then
            // 2 < 10 gives -1.
            unsigned long long x = std::stoull(a[i]), y = std::stoull(b[i]);
            if (x != y) return x < y ? -1 : 1;
        } else if (numberA != numberB) {
            return numberA ? -1 : 1;
        } else if (int order = CompareWords(a[i], b[i])) {
            return order;
        }
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

}  // namespace

std::string DerivedProductId(const std::string& publisher, const std::string& name) {
    std::string by = Normalised(publisher);
    // Publisher "Acme" with name "Tools" gives "Acme\Tools"; an empty or all-blank publisher gives
    // just the name.
    return by.empty() ? Normalised(name) : by + "\\" + Normalised(name);
}

VersionOrder CompareVersions(const std::string& version, const std::string& other) {
    std::vector<unsigned long long> a, b;
    std::vector<std::string> preA, preB;
    if (!VersionParts(version, &a, &preA) || !VersionParts(other, &b, &preB)) return VersionOrder::Unknown;
    size_t count = std::max(a.size(), b.size());
    a.resize(count, 0);
    b.resize(count, 0);
    if (a != b) return a < b ? VersionOrder::Older : VersionOrder::Newer;
    // The same numbers: a pre-release comes before the release.
    int order = preA.empty() || preB.empty() ? static_cast<int>(preA.empty()) - static_cast<int>(preB.empty())
                                             : ComparePreRelease(preA, preB);
    return order == 0 ? VersionOrder::Same : order < 0 ? VersionOrder::Older : VersionOrder::Newer;
}

namespace {

bool SameText(const std::string& a, const std::string& b, bool slashes) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        // Compares code point by code point after folding, so a stray byte matches only the same
        // stray byte.
        uint32_t x = Folded(NextCodePoint(a, &i)), y = Folded(NextCodePoint(b, &j));
        if (slashes && x == '/') x = '\\';
        if (slashes && y == '/') y = '\\';
        if (x != y) return false;
    }
    // Both texts must be used up, so a match on a prefix alone is not equal.
    return i == a.size() && j == b.size();
}

}  // namespace

bool SamePath(const std::string& a, const std::string& b) { return SameText(a, b, true); }

bool SameIdentity(const std::string& a, const std::string& b) { return SameText(a, b, false); }

std::string EarlierUninstallKey(const std::string& name) {
    std::string folded = name;
    // "Acme\Tools" becomes "Acme_Tools" and is appended to UninstallKey of an empty identity, so
    // "Acme\Tools" and a product named "Acme_Tools" share one key.
    std::replace(folded.begin(), folded.end(), '\\', '_');
    return UninstallKey("").append(folded);
}

std::vector<std::string> CandidateKeys(const std::string& id, const std::string& product) {
    std::vector<std::string> keys = {UninstallKey(id), EarlierUninstallKey(id)};
    // A product with no publisher, whose identity "Tools" equals its name, would add the same
    // earlier key twice; the loop below keeps the first occurrence.
    if (!product.empty()) keys.push_back(EarlierUninstallKey(product));
    std::vector<std::string> once;
    for (const std::string& key : keys) {
        bool listed = std::any_of(once.begin(), once.end(), [&](const std::string& other) { return SameIdentity(other, key); });
        if (!listed) once.push_back(key);
    }
    return once;
}

bool EntryIsOurs(const FoundEntry& entry, const std::string& id, const std::string& derivedId) {
    if (!entry.recordNamesKey) return false;
    std::string given = DerivedProductId(entry.publisher, entry.name);
    // The order of these checks matters: a matching name and publisher accept the entry before any
    // key test is made.
    if (SameIdentity(given, id)) return true;
    // Its name and publisher give another identity, and an earlier build
    // keyed that one here: that product's entry.
    if (SameIdentity(EarlierUninstallKey(given), entry.key)) return false;
    if (SameIdentity(entry.key, UninstallKey(id))) return true;
    // An earlier build's key: by our --id, never by a name.
    bool ownId = !SameIdentity(id, derivedId);
    return ownId && SameIdentity(entry.key, EarlierUninstallKey(id));
}

FolderOwner InstallFolderOwner(bool recordThere, const InstallRecord& record, const std::vector<std::string>& ourKeys,
                               const std::string& product, bool machine) {
    if (!recordThere) return FolderOwner::Free;
    // A record from the other scope belongs to someone else even if its key would match.
    if (record.machine != machine) return FolderOwner::Another;
    // A record without a key is matched by exact, case-sensitive product name.
    if (record.registryKey.empty()) return record.product == product ? FolderOwner::Ours : FolderOwner::Another;
    bool ours = std::any_of(ourKeys.begin(), ourKeys.end(),
                            [&](const std::string& key) { return !key.empty() && SameIdentity(key, record.registryKey); });
    return ours ? FolderOwner::Ours : FolderOwner::Another;
}

std::vector<RecordFile> DroppedFiles(const InstallRecord& earlier, const std::vector<std::string>& current) {
    std::vector<RecordFile> dropped;
    for (const RecordFile& file : earlier.files) {
        // Paths compare as SamePath does, so "Bin/App.exe" keeps a recorded "bin\app.exe".
        bool kept = std::any_of(current.begin(), current.end(),
                                [&](const std::string& path) { return SamePath(path, file.path); });
        if (!kept) dropped.push_back(file);
    }
    return dropped;
}

std::vector<std::string> UnchangedFiles(const std::vector<RecordFile>& files,
                                        const std::function<bool(const std::string&, uint64_t*)>& hashOf) {
    std::vector<std::string> unchanged;
    for (const RecordFile& file : files) {
        uint64_t hash = 0;
        // A file hashOf cannot read is treated as changed and left out, the same as a file whose
        // hash differs.
        if (hashOf(file.path, &hash) && hash == file.hash) unchanged.push_back(file.path);
    }
    return unchanged;
}
