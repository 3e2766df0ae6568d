// Entry names in a Windows single-byte code page. The format stores names as
// bytes of the Windows ANSI code page; the tool converts names from the
// system (UTF-8 on POSIX, UTF-16 on Windows) into the chosen code page when it
// packs, and back when it lists or extracts, and compares them as Windows
// compares file names: without regard to case, letter by letter in Unicode.
#ifndef TOOLS_CODE_PAGE_H
#define TOOLS_CODE_PAGE_H

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

constexpr unsigned kDefaultCodePage = 1252;

class CodePage {
public:
    // Loads a single-byte Windows code page: 874 or 1250 to 1258. False with
    // `reason` for any other number, or one the system cannot convert.
    bool Load(unsigned number, std::string* reason);
    unsigned number() const { return number_; }

    // Unicode text into the code page's bytes. False when a character has no
    // byte of its own in the code page (no near match is taken).
    bool Encode(const std::u32string& text, std::string* bytes) const;
    // The code page's bytes as Unicode; a byte the code page leaves undefined
    // becomes U+FFFD.
    std::u32string Decode(const std::string& bytes) const;
    // The key under which two names are the same file for Windows: every
    // character in upper case.
    std::u32string Fold(const std::string& bytes) const;

private:
    unsigned number_ = 0;
    uint32_t characters_[256] = {};
    std::map<uint32_t, unsigned char> bytes_;
};

// UTF-8 into code points; false for bytes that are not UTF-8.
bool DecodeUtf8(const std::string& text, std::u32string* decoded);
std::string EncodeUtf8(const std::u32string& text);

// A path's text (UTF-8 bytes on POSIX, UTF-16 on Windows) as code points, and back.
bool NativeToUnicode(const std::filesystem::path& name, std::u32string* text);
std::filesystem::path UnicodeToNative(const std::u32string& text);

#endif
