// Profile reading over the C library's stdio; no platform calls.
#include "tests/driver/profile_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One key line of a section; the value stays empty when the line has no '='.
struct Entry {
    std::string key;
    std::string value;
};

// CR counts as a blank, so Trim removes the CR that CR LF line ends leave behind.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Strips blanks at both ends, "  a b \r" giving "a b"; an all-blank text gives "".
std::string Trim(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsSpace(text[begin])) {
        ++begin;
    }
    while (end > begin && IsSpace(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

// Case folding covers ASCII letters only; bytes of 0x80 and up must match exactly.
bool SameName(const std::string& a, const char* b) {
    size_t n = strlen(b);
    if (a.size() != n) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) {
            return false;
        }
    }
    return true;
}

// The entries of the first section named `section`; false when the file
// or the section is missing.
bool LoadSection(const char* file, const char* section, std::vector<Entry>* entries) {
    if (file == nullptr || section == nullptr) {
        return false;
    }
    // Binary mode keeps CR bytes, which Trim then removes per line.
    FILE* f = fopen(file, "rb");
    if (f == nullptr) {
        return false;
    }
    std::string text;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) {
        text.append(chunk, got);
    }
    fclose(f);

    bool found = false;
    bool inside = false;
    size_t pos = 0;
    while (pos < text.size()) {
        // A last line without LF runs to the end of the text, and pos then moves past the end,
        // ending the loop.
        size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) {
            eol = text.size();
        }
        std::string line = Trim(text.substr(pos, eol - pos));
        pos = eol + 1;
        if (line.empty() || line[0] == ';') {
            continue;
        }
        if (line[0] == '[') {
            if (found) {
                break;  // the first section of that name wins
            }
            // The name lies between '[' and the last ']', so "[ Strings ]" gives "Strings";
            // without a ']' the rest of the line is taken.
            size_t close = line.rfind(']');
            std::string name = Trim(line.substr(1, close == std::string::npos || close == 0
                                                        ? std::string::npos
                                                        : close - 1));
            inside = SameName(name, section);
            found = inside;
            continue;
        }
        if (!inside) {
            continue;
        }
        // A line without '=' becomes a key whose whole trimmed line is the name and whose value is
        // empty.
        size_t equals = line.find('=');
        Entry entry;
        entry.key = Trim(line.substr(0, equals));
        if (equals != std::string::npos) {
            entry.value = Trim(line.substr(equals + 1));
            size_t n = entry.value.size();
            // Quotes come off only when the same quote opens and closes a value of two or more
            // characters: 'a' gives a, while "a' is kept whole.
            if (n >= 2 && (entry.value[0] == '"' || entry.value[0] == '\'') &&
                entry.value[n - 1] == entry.value[0]) {
                entry.value = entry.value.substr(1, n - 2);
            }
        }
        entries->push_back(entry);
    }
    return found;
}

// Returns the first matching key, so a later duplicate never wins.
const Entry* FindKey(const std::vector<Entry>& entries, const char* key) {
    for (const Entry& entry : entries) {
        if (SameName(entry.key, key)) {
            return &entry;
        }
    }
    return nullptr;
}

// Copies at most size-1 characters and always adds the zero: "hello" with size 4 gives "hel" and
// returns 3; size 0 writes nothing.
size_t CopyCut(const char* text, char* buffer, size_t size) {
    if (size == 0) {
        return 0;
    }
    size_t n = strlen(text);
    if (n > size - 1) {
        n = size - 1;
    }
    memcpy(buffer, text, n);
    buffer[n] = '\0';
    return n;
}

}  // namespace

size_t ReadProfileString(const char* file, const char* section, const char* key,
                         const char* defaultValue, char* buffer, size_t size) {
    std::vector<Entry> entries;
    const Entry* entry = nullptr;
    // A null key, file or section, or a missing section, leaves entry null and the default is
    // copied.
    if (key != nullptr && LoadSection(file, section, &entries)) {
        entry = FindKey(entries, key);
    }
    if (entry != nullptr) {
        return CopyCut(entry->value.c_str(), buffer, size);
    }
    return CopyCut(defaultValue != nullptr ? defaultValue : "", buffer, size);
}

int ReadProfileInt(const char* file, const char* section, const char* key, int defaultValue) {
    std::vector<Entry> entries;
    if (key == nullptr || !LoadSection(file, section, &entries)) {
        return defaultValue;
    }
    const Entry* entry = FindKey(entries, key);
    // An empty value gives the default, but a value with no digits, such as "abc", gives 0.
    if (entry == nullptr || entry->value.empty()) {
        return defaultValue;
    }
    // strtol saturates instead of overflowing; the platform truncates to
    // 32 bits, and either way an out-of-range value is nonsense.
    long value = strtol(entry->value.c_str(), nullptr, 10);
    // These clamps take effect only where long is wider than 32 bits.
    if (value > 0x7FFFFFFFL) value = 0x7FFFFFFFL;
    if (value < -0x7FFFFFFFL - 1) value = -0x7FFFFFFFL - 1;
    return static_cast<int>(value);
}

size_t ReadProfileKeys(const char* file, const char* section, char* buffer, size_t size) {
    if (size < 2) {
        if (size == 1) {
            buffer[0] = '\0';
        }
        return 0;
    }
    std::vector<Entry> entries;
    // The result is ignored: a missing section leaves entries empty, and the loop is skipped,
    // giving "\0".
    LoadSection(file, section, &entries);
    size_t used = 0;
    for (const Entry& entry : entries) {
        size_t n = entry.key.size();
        // With size 6 and keys "ab", "cdef": after "ab" used is 3; 3+4+2 > 6, room is 1, so "c" is
        // copied and the buffer is "ab\0c\0\0", returning 4.
        if (used + n + 2 > size) {
            // Cut this key so that it and the list keep their zero bytes;
            // after a key that ended one byte short of the end, nothing of
            // it fits.
            size_t room = used + 2 <= size ? size - used - 2 : 0;
            memcpy(buffer + used, entry.key.data(), room);
            buffer[size - 2] = '\0';
            buffer[size - 1] = '\0';
            return size - 2;
        }
        memcpy(buffer + used, entry.key.data(), n);
        used += n;
        buffer[used++] = '\0';
    }
    // The check at each key leaves used at most size-1 here, so the final zero always fits.
    buffer[used] = '\0';
    return used;
}

// The code page is not consulted.
int RecodeAsciiOnly(uint32_t, const char* text, char* buffer, size_t size) {
    for (const char* c = text; *c != '\0'; ++c) {
        if (static_cast<unsigned char>(*c) >= 0x80) return 0;
    }
    // snprintf returns the full length, so a result below size means the text fitted without
    // cutting.
    return snprintf(buffer, size, "%s", text) < static_cast<int>(size) ? 1 : 0;
}
